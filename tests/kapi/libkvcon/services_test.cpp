// The frame's smaller services: password masking, content-service names and
// filters, the copy of package-synchronised files, reset words, escaped
// names, client configurations and the accessors.
#include <filesystem>

#include "ikvcon.h"
#include "kvcon_fixture.h"
#include "kvcon_home.h"

namespace {

// Each test runs on a frame started in SetUp and reset in TearDown. The functions under test work
// on state shared by the whole process, such as ikvconSet, kpgMessage, the environment and the
// current directory, so a test that changes one of these can affect what runs after it.
class ServicesTest : public KvconTest {
 protected:
  void SetUp() override {
    KvconTest::SetUp();
    startFrame(-1);
  }
  void TearDown() override {
    // The frame goes down before the base fixture, the reverse of SetUp.
    kvconReset();
    KvconTest::TearDown();
  }
};

// Size counts the terminating zero: with 12, at most 11 characters come back. The vector starts
// zeroed, and the text is copied into the returned string before the buffer goes away.
std::string masked(const char *workspace, size_t size = 256) {
  std::vector<char> out(size);
  kvconMaskPassword(workspace, out.data(), out.size());
  return out.data();
}

} // namespace

TEST_F(ServicesTest, PasswordIsMasked) {
  // Everything after "passwd:" is replaced, later fields such as ":more" included.
  EXPECT_EQ(masked("db:user:joe:passwd:secret:more"), "db:user:joe:passwd:***");
  EXPECT_EQ(masked("db:user:joe"), "db:user:joe");
  EXPECT_EQ(masked(nullptr), "");
  // A short buffer cuts the masked text, never shows the password.
  EXPECT_EQ(masked("a:passwd:secret", 12), "a:passwd:**");
}

TEST_F(ServicesTest, ContentServiceNames) {
  // Outside the service mode a path comes back whole. Inside it the directory goes, and so does a
  // numeric ending: "part.CATPart.3" becomes "part.CATPart", while "part.CATPart" and "model" have
  // none to lose.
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
    // The argument pointers point into the strings of words, so words must outlive the parse and
    // stay unchanged.
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char **files = nullptr;
    // Clears the mode a former row switched on; without a command line the row then runs outside
    // it.
    kvconReset();
    if (c.service) kvconParseCommandLine(3, argv.data(), 0, &files);
    kpgArgvFree(0, files);
    ASSERT_EQ(kvconIsContentServiceMode(), c.service ? 1 : 0);
    char *name = kvconContentServiceName(c.path);
    EXPECT_STREQ(name, c.name) << c.path;
    // The caller owns the name, even where it equals the path passed in.
    std::free(name);
  }
}

TEST_F(ServicesTest, PackageSyncCopiesFilesNotDirectories) {
  std::filesystem::create_directories(path("from"));
  write("from/a.CATPart", "a");
  write("from/b.CATPart", "b");
  std::filesystem::create_directories(path("from/sub"));
  std::filesystem::create_directories(path("to"));
  // The last argument picks a single file by name, so a.CATPart stays behind; null, as in the next
  // call, takes every file of the directory.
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
  // Neither call stops the test: the first finds no source directory, the second reads its source
  // but has no target directory to write to. Both messages are then expected in the one captured
  // text.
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

namespace {

std::string words(const char *text) {
  char **list = nullptr;
  int count = kvconResetWordsSplit(text, &list);
  std::string joined;
  // The bar after each word makes empty or surplus words visible in the comparison.
  for (int i = 0; i < count; i++) joined += std::string(list[i]) + "|";
  kpgStringArrayFree(count, list);
  return joined;
}

} // namespace

TEST_F(ServicesTest, ResetWordsTurnIncludeLogsIntoTheDebugResponseFile) {
  EXPECT_EQ(words("$RESET$ -includeLogs -ve 2\n"), "$RESET$|@debug_options.txt|-ve|2|");
  EXPECT_EQ(words("$RESET$  -o name \n"), "$RESET$|-o|name|");
  // The split words name this file without a directory, so the reset finds it only while the test
  // directory is the current one.
  write("debug_options.txt", "-ve 2\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  kvconWorkerReset("$RESET$ -includeLogs\n");
  // The level 2 can only come from "-ve 2" inside the response file. A mismatch here does not end
  // the test, so the directory is still changed back.
  EXPECT_EQ(kpgMessage.errorLevel, 2);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(ServicesTest, EscapesThatTheSystemCannotWriteAreKept) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"a@_b@@c", "a b@c"}, {"@HI", "\x01"}, {"@0041", "A"}, {"@XY", "@XY"}, {"@00", "@00"},
  };
  for (const Case &c : cases) {
    // The decoder takes writable text, so the literal is copied first.
    std::string text = c.in;
    EXPECT_STREQ(kvconDecodeName(text.data()), c.out) << c.in;
  }
}

TEST_F(ServicesTest, ClientConfigurationsAreComparedWithTheRunningOne) {
  std::string config =
      write("client.json", "{\"applicationId\": \"app-1\", \"clientId\": \"client-7\"}\n");
  struct Case {
    const char *application, *client; // environment, null: unset
    // 0 means that both ids equal the environment; one differing or unset variable is enough for
    // 1.
    int result;
  } cases[] = {
      {"app-1", "client-7", 0}, {"app-1", "client-8", 1}, {"app-2", "client-7", 1},
      {nullptr, nullptr, 1},    {"app-1", nullptr, 1},
  };
  for (const Case &c : cases) {
    // Both variables are set or removed for each row, so nothing is left from the row before.
    for (auto [name, value] :
         {std::pair{"QXLENS_HNQ_APPID", c.application}, std::pair{"QXLENS_HNQ_CLIENTID", c.client}})
      value ? setenv(name, value, 1) : unsetenv(name);
    char *application = nullptr, *client = nullptr;
    EXPECT_EQ(kvconReadClientConfig(config.c_str(), &application, &client), c.result);
    // The ids of the file are handed out whatever the result, and the caller frees them.
    EXPECT_STREQ(application, "app-1");
    EXPECT_STREQ(client, "client-7");
    std::free(application);
    std::free(client);
  }
  // With both variables unset a readable configuration gives 1, so the 0 of the next two calls
  // shows that none was read.
  unsetenv("QXLENS_HNQ_APPID");
  unsetenv("QXLENS_HNQ_CLIENTID");
  EXPECT_EQ(kvconReadClientConfig(path("missing.json").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(kvconZipReadClientConfig(config.c_str(), nullptr, nullptr), 0); // not a zip
  // Zipping from inside z stores the entry as plain "client.json", without a directory.
  kitRunCommand(
      "cd " + quote(dir) +
      " && mkdir z && cp client.json z/ && cd z && zip -q ../c.zip client.json && rm client.json");
  char *application = nullptr;
  EXPECT_EQ(kvconZipReadClientConfig(path("c.zip").c_str(), &application, nullptr), 1);
  EXPECT_STREQ(application, "app-1");
  std::free(application);
}

TEST_F(ServicesTest, TheOptionTableIsSearchedById) {
  EXPECT_EQ(kvconOptionFind(25), 1); // "jzip"
  EXPECT_EQ(kvconOptionFind(99999), 0);
}

TEST_F(ServicesTest, AccessorsKeepWhatIsSet) {
  // The six values differ from each other, so a getter that reads another setter's value is
  // noticed.
  kvconSetSpareValue(42);
  kvconSetFileKind(3);
  kvconSetInputCadType(2);
  kvconSetExitCommandCount(7);
  kvconSetFailedJobCount(4);
  kvconSetThumbnailSwitch(0);
  EXPECT_EQ(kvconGetSpareValue(), 42);
  EXPECT_EQ(kvconGetFileKind(), 3);
  EXPECT_EQ(kvconGetInputCadType(), 2);
  EXPECT_EQ(kvconGetExitCommandCount(), 7);
  EXPECT_EQ(kvconGetFailedJobCount(), 4);
  EXPECT_EQ(kvconGetThumbnailSwitch(), 0);
  kvconSetThumbnailSwitch(1);
  kvconSetExitCommandCount(0);
  kvconSetFailedJobCount(0);
}

TEST_F(ServicesTest, TheContentServiceExtractsOnlyListedKinds) {
  std::string etc = KvconHome::root() + "/etc/cstools";
  std::filesystem::create_directories(etc);
  // The list holds one lower-case pattern per line, and names match it in any case:
  // "part.CATPart.3" passes through "catpart.[0-9]".
  kitWriteFile(etc + "/allowed-list.txt", "catpart\ncatpart.[0-9]\njt");
  EXPECT_TRUE(kvconFileAllowed("anything.exe")); // outside content-service mode
  ikvconSet.contentService = 1;
  ikvconSetText(&ikvconSet.contentServiceName, "cs");
  // A pattern must cover the whole ending, so "jt" does not let "model.jtx" through. An empty
  // ending after a dot is allowed, a name without a dot is not.
  struct Case {
    const char *name;
    bool allowed;
  } cases[] = {
      {"dir/part.CATPart", true},
      {"part.CATPart.3", true},
      {"model.jt", true},
      {"file.", true},
      {"noextension", false},
      {"model.jtx", false},
      {"a.art", false}, // a piece of a listed
                        // kind is not that
                        // kind
      {"run.exe", false},
  };
  for (const Case &c : cases) EXPECT_EQ(kvconFileAllowed(c.name), c.allowed) << c.name;
  ikvconSet.contentService = 0;
}
