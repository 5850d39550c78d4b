// Workspace links and packaged workspaces: the download through the
// project's stand-in for "curl.exe" (tools/curl_standin.sh, installed under
// that name in a directory of PATH), the unpacked ".pws" file, the request
// text with its password and the masking of it.
#include <unistd.h>

#include <filesystem>

#include "ikvcon.h"
#include "kvcon_fixture.h"

namespace {

class WorkspaceTest : public KvconTest {
 protected:
  std::string savedPath;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(-1);
    kpgErrorClearLast();
    savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::create_directories(path("bin"));
    std::filesystem::create_symlink(tool("curl_standin.sh"), path("bin/curl.exe"));
    setenv("PATH", (path("bin") + ":" + savedPath).c_str(), 1);
    setenv("CURL_STANDIN_LOG", path("curl.log").c_str(), 1);
    unsetenv("CURL_STANDIN_FAILS");
    std::filesystem::create_directories(path("job"));
    ikvconJobFileSetPath(path("job/job.paj").c_str());
    ikvconSet.contentService = 1;
    // The remote archive: a packaged workspace file and another entry.
    std::filesystem::create_directories(path("remote"));
    write("remote/model.pws", "packaged workspace");
    write("remote/readme.txt", "not a workspace");
    EXPECT_EQ(
        kitRunCommand("cd " + quote(path("remote")) + " && zip -q 'a&b.zip' model.pws readme.txt")
            .status,
        0);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("CURL_STANDIN_LOG");
    unsetenv("CURL_STANDIN_FAILS");
    unsetenv("QXLENS_PWS_PASSWORD_BASE");
    ikvconSet.contentService = 0;
    kvconReset();
    KvconTest::TearDown();
  }

  std::string download(const std::string &workspace) {
    char *result = kvconWorkspaceDownload(workspace.c_str());
    std::string out = result ? result : "<null>";
    std::free(result);
    return out;
  }

  std::string request(const char *model, const char *workspace, const char *part,
                      const char *form) {
    std::string copy = workspace ? workspace : "";
    char *result = kvconPwsWorkspaceName(model, workspace ? copy.data() : nullptr, part, form);
    std::string out = result ? result : "<null>";
    std::free(result);
    return out;
  }

  std::string jobDirectory() const {
    std::string directory = path("job/");
    for (char &c : directory)
      if (c == '/') c = '\\';
    return directory;
  }
};

} // namespace

TEST_F(WorkspaceTest, LinkIsDecodedDownloadedAndUnpacked) {
  std::string link = "file://" + path("remote/a&amp;b.zip") + ":pws:ws:passwd:3";
  EXPECT_EQ(download(link), "model.pws:pws:ws:passwd:3");
  // One run, with the decoded URL, into the job file's directory.
  EXPECT_EQ(read(path("curl.log")),
            "file://" + path("remote/a&b.zip") + " -o " + path("job/a&b.zip") + "\n");
  EXPECT_EQ(read(path("job/model.pws")), "packaged workspace");
  EXPECT_FALSE(std::filesystem::exists(path("job/readme.txt")));
}

TEST_F(WorkspaceTest, ThirdAttemptIsVerbose) {
  setenv("CURL_STANDIN_FAILS", "2", 1);
  std::string url = "file://" + path("remote/a&b.zip");
  EXPECT_EQ(download(url + ":pws:x"), "model.pws:pws:x");
  std::string target = " -o " + path("job/a&b.zip") + "\n";
  EXPECT_EQ(read(path("curl.log")), url + target + "-v " + url + target + "-v " + url + target);
}

TEST_F(WorkspaceTest, LinksThatAreNotDownloaded) {
  struct Case {
    std::string workspace;
    bool contentService;
  } cases[] = {
      {"file://" + path("remote/a.tar") + ":pws:x", true},
      {"ws:passwd:1", true},
      {"file://" + path("remote/a&b.zip") + ":pws:x", false},
      // A link that does not begin with its scheme could be an option of the program.
      {"-ofile:" + path("remote/a&b.zip") + ":pws:x", true},
  };
  for (const Case &c : cases) {
    ikvconSet.contentService = c.contentService ? 1 : 0;
    EXPECT_EQ(download(c.workspace), "<null>") << c.workspace;
  }
  EXPECT_FALSE(std::filesystem::exists(path("curl.log")));
  // Without the program nothing runs: -1 at once.
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(kvconCurlDownload("file:/x.zip", path("job/x.zip").c_str(), 0), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13052);
}

TEST_F(WorkspaceTest, RequestTextAndPasswords) {
  setenv("QXLENS_PWS_PASSWORD_BASE", "ABCDEFGHIJKLMN", 1);
  EXPECT_STREQ(kvconGetWorkspacePassword(0), "ABCDEFGHIJKLMN");
  EXPECT_STREQ(kvconGetWorkspacePassword(3), "DEFGHIJKLMN");
  EXPECT_STREQ(kvconGetWorkspacePassword(14), "");
  EXPECT_EQ(kvconGetWorkspacePassword(15), nullptr);
  EXPECT_EQ(kvconGetWorkspacePassword(-1), nullptr);
  std::string pws = "\"" + jobDirectory() + "model.pws\"";
  EXPECT_EQ(request("m.prt", "model.pws:pws:user:passwd:3", "p", "f"),
            "filename:m.prt:pwspath:" + pws + ":passwd:DEFGHIJKLMN:Part:p:Form:f");
  // Index 14: the workspace field ends with the marker.
  std::string empty = request(nullptr, "model.pws:passwd:14", nullptr, nullptr);
  EXPECT_EQ(empty, ":pwspath:" + pws + ":passwd:");
  EXPECT_EQ(request("m.prt", nullptr, nullptr, "f"), "filename:m.prt:Form:f");
  EXPECT_EQ(request(nullptr, nullptr, nullptr, nullptr), "<null>");
  EXPECT_EQ(request("m", "model.pws:passwd:15", nullptr, nullptr), "<null>");
  EXPECT_EQ(request("m", "nothing:passwd:3", nullptr, nullptr), "<null>");
  // Shown in a message, the request never holds the password.
  std::string shown(256, '\0');
  std::string full = request("m.prt", "model.pws:pws:user:passwd:0", "p", nullptr);
  kvconMaskPassword(full.c_str(), shown.data(), shown.size());
  EXPECT_EQ(std::string(shown.c_str()), "filename:m.prt:pwspath:" + pws + ":passwd:***");
  // Without the installation's password base no password is made up.
  unsetenv("QXLENS_PWS_PASSWORD_BASE");
  EXPECT_EQ(kvconGetWorkspacePassword(3), nullptr);
  EXPECT_STREQ(kvconGetWorkspacePassword(14), "");
}

TEST_F(WorkspaceTest, JobFileWorkspaceLinkBecomesTheUnpackedWorkspace) {
  std::string url = "file://" + path("remote/a&amp;b.zip");
  std::string job =
      write("job/job.paj", "<publish><input filename=\"m.prt\" workspace=\"wsname:" + url +
                               ":pws:user:passwd:2\"/></publish>");
  kvconSetPublishHandler(kvconJobTokenHandler);
  EXPECT_EQ(kvconjobDoJob(job.c_str()), 1);
  kvconSetPublishHandler(nullptr);
  EXPECT_STREQ(kvconGetWorkspace(), "model.pws:pws:user:passwd:2");
  // Outside content-service mode the link stays the workspace.
  ikvconSet.contentService = 0;
  kvconSetPublishHandler(kvconJobTokenHandler);
  kvconjobDoJob(job.c_str());
  kvconSetPublishHandler(nullptr);
  EXPECT_EQ(std::string(kvconGetWorkspace()),
            "file://" + path("remote/a&b.zip") + ":pws:user:passwd:2");
}
