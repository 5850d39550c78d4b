// The frame's smaller services: password masking, content-service names and
// the copy of package-synchronised files.
#include <filesystem>

#include "kvcon_fixture.h"

namespace {

class ServicesTest : public KvconTest {
 protected:
  void SetUp() override {
    KvconTest::SetUp();
    startFrame(-1);
  }
  void TearDown() override {
    kvconReset();
    KvconTest::TearDown();
  }
};

std::string masked(const char *workspace, size_t size = 256) {
  std::vector<char> out(size);
  kvconMaskPassword(workspace, out.data(), out.size());
  return out.data();
}

} // namespace

TEST_F(ServicesTest, PasswordIsMasked) {
  EXPECT_EQ(masked("db:user:joe:passwd:secret:more"), "db:user:joe:passwd:***");
  EXPECT_EQ(masked("db:user:joe"), "db:user:joe");
  EXPECT_EQ(masked(nullptr), "");
  // A short buffer cuts the masked text, never shows the password.
  EXPECT_EQ(masked("a:passwd:secret", 12), "a:passwd:**");
}

TEST_F(ServicesTest, ContentServiceNames) {
  struct Case {
    bool service;
    const char *path, *name;
  } cases[] = {
      {false, "/data/in/part.CATPart.3", "/data/in/part.CATPart.3"},
      {true, "/data/in/part.CATPart.3", "part.CATPart"},
      {true, "/data/in/part.CATPart", "part.CATPart"},
      {true, "model", "model"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words = {"kvtest", "-CL", "tool"};
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char **files = nullptr;
    kvconReset();
    if (c.service) kvconParseCommandLine(3, argv.data(), 0, &files);
    kpgArgvFree(0, files);
    ASSERT_EQ(kvconIsContentServiceMode(), c.service ? 1 : 0);
    char *name = kvconContentServiceName(c.path);
    EXPECT_STREQ(name, c.name) << c.path;
    std::free(name);
  }
}

TEST_F(ServicesTest, PackageSyncCopiesFilesNotDirectories) {
  std::filesystem::create_directories(path("from"));
  write("from/a.CATPart", "a");
  write("from/b.CATPart", "b");
  std::filesystem::create_directories(path("from/sub"));
  std::filesystem::create_directories(path("to"));
  kvconPackageSyncFiles(path("from/").c_str(), path("to/").c_str(), "b.CATPart");
  EXPECT_FALSE(std::filesystem::exists(path("to/a.CATPart")));
  EXPECT_EQ(read(path("to/b.CATPart")), "b");
  kvconPackageSyncFiles(path("from/").c_str(), path("to/").c_str(), nullptr);
  EXPECT_EQ(read(path("to/a.CATPart")), "a");
  EXPECT_FALSE(std::filesystem::exists(path("to/sub")));
}

TEST_F(ServicesTest, PackageSyncFailuresAreWarnings) {
  kpgMessage.console = 2;
  testing::internal::CaptureStderr();
  kvconPackageSyncFiles(path("absent/").c_str(), path("to/").c_str(), nullptr);
  std::filesystem::create_directories(path("from"));
  write("from/a.CATPart", "a");
  kvconPackageSyncFiles(path("from/").c_str(), path("missing/").c_str(), nullptr);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("Failed to get list of files synchronised for package sync."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Failed to copy generated file from \"" + path("from/a.CATPart") +
                      "\" to \"" + path("missing/a.CATPart") + "\" for package sync."),
            std::string::npos)
      << text;
}
