// Model sync through the stand-in file-sync library of the test build: the
// access methods, the loading and initialisation of the library, fetches of
// models, packaged workspaces and packages, and the messages to a helper
// server, in the frame's own process over pipes that the test holds.
#include <dlfcn.h>

#include <filesystem>

#include "ikvcon.h"
#include "krcp.h"
#include "kvcon_fixture.h"
#include "kvf.h"

namespace {

namespace fs = std::filesystem;

struct SyncResult {
  int result = -1;
  std::string source;    // the input path to use ("" when unchanged)
  std::string workspace; // the workspace to use ("" when unchanged)
  bool handle = false;
};

class ModelSyncTest : public PipedFrameTest {
 protected:
  void SetUp() override {
    PipedFrameTest::SetUp();
    kvconSetRunMode(3);
    kvconSetServerKind(1);
    // runCommand hands this variable to a child process; here the frame runs in the test process
    // itself, so the variable goes into its own environment and TearDown has to remove it.
    setenv("QXLENS_KVTEST_RECIPE", dir.c_str(), 1);
    setenv("ZMB_XBR_HOME", (std::string(KIT_BINARY_DIR) + "/tools").c_str(), 1);
    setenv("HXBR_STANDIN_STORE", path("store").c_str(), 1);
    setenv("HXBR_STANDIN_FETCH", path("fetched").c_str(), 1);
    setenv("HXBR_STANDIN_TRACE", path("calls").c_str(), 1);
    fs::create_directories(path("store"));
    fs::create_directories(path("fetched"));
    fs::create_directories(path("out"));
    write("store/bracket.prt", "a model of the dataset\n");
  }

  void TearDown() override {
    // Closing a fetched model makes the library's clean call, so it comes before the library is
    // terminated. Both come before the base fixture closes the pipes to the server.
    kvconSyncFileClose();
    kvconSyncLibraryTerminate();
    kvconPackageSyncReset();
    kvconSetConversionType(0);
    for (const char *name :
         {"QXLENS_KVTEST_RECIPE", "ZMB_XBR_HOME", "HXBR_STANDIN_STORE", "HXBR_STANDIN_FETCH",
          "HXBR_STANDIN_TRACE", "HXBR_STANDIN_INIT", "HXBR_STANDIN_SYNC", "HXBR_STANDIN_HANDLE"})
      unsetenv(name);
    PipedFrameTest::TearDown();
  }

  // A recipe of the adapter keys, method 3 through the named library.
  static std::string library(const std::string &name, const std::string &more = "") {
    // Each key ends in a newline because writeRecipe splits the text into lines and puts adapter/
    // before each. With HXBRVersionMin=2 as more, the recipe gets adapter/hailmoorMethod=3,
    // adapter/HXBRDllName=libhxbr_standin.so and adapter/HXBRVersionMin=2.
    return "hailmoorMethod=3\nHXBRDllName=lib" + name + ".so\n" + more;
  }

  SyncResult sync(const std::string &keys,
                  const char *workspace = "ws1:wtws:", const char *source = "bracket.prt") {
    writeRecipe(keys);
    krcpFile *recipe = krcpFileOpen("kvtest", nullptr);
    EXPECT_NE(recipe, nullptr);
    char local[KVF_NAME_SIZE] = "";
    char *newSource = nullptr, *newWorkspace = nullptr;
    void *handle = nullptr;
    SyncResult r;
    r.result = kvconSyncModel(recipe, source, workspace, "partA", nullptr, local, &newSource,
                              &newWorkspace, &handle);
    r.source = newSource ? newSource : "";
    r.workspace = newWorkspace ? newWorkspace : "";
    r.handle = handle != nullptr;
    std::free(newSource);
    std::free(newWorkspace);
    krcpFileClose(recipe);
    return r;
  }

  // A fresh start: the library terminated, its method forgotten.
  void restart() {
    kvconSyncFileClose();
    kvconSyncLibraryTerminate();
    // Removed after the termination, which the library also records, so that the next comparison
    // of calls() starts from an empty trace.
    std::remove(path("calls").c_str());
  }

  // Reading drains the pipe, so each call returns what the frame wrote since the last one; the
  // descriptor does not block, so silence gives an empty string.
  std::string sent() const { return readAvailable(fromFrame); }
  std::string log() const {
    if (kpgMessage.log) std::fflush(kpgMessage.log);
    return read(path("log"));
  }
  std::string calls() const { return read(path("calls")); }
  void answer(const std::string &text) const {
    // The text waits in the pipe until the frame reads it. Tests therefore queue the reply before
    // the call that asks for it, as the same thread does both.
    ASSERT_EQ(::write(toFrame, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  static bool loaded(const std::string &name) {
    std::string file = std::string(KIT_BINARY_DIR) + "/tools/lib" + name + ".so";
    // RTLD_NOLOAD yields a handle only for a library already in the process, so the check loads
    // nothing. A successful call still adds a reference, which dlclose gives back; otherwise the
    // library would stay loaded after the frame unloads it.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
};

TEST_F(ModelSyncTest, AccessMethodsOtherThanTheLibrary) {
  // Method 2: the translator reaches the workspace itself.
  SyncResult adapter = sync("hailmoorMethod=2\n");
  EXPECT_EQ(adapter.result, 1);
  EXPECT_EQ(adapter.source, "");
  EXPECT_EQ(adapter.workspace, "");
  restart();

  // Method 1 (also the default): every workspace job fails, the server is told.
  for (const char *keys : {"hailmoorMethod=1\n", ""}) {
    SyncResult none = sync(keys);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(kpgErrorGetLastCode(), 13025);
    EXPECT_EQ(sent(),
              "$MSG$ ERROR: No method of accessing Hailmoor dataset - cannot convert "
              "[bracket.prt]. Probably file sync is not enabled on worker side.\n");
    restart();
  }
}

TEST_F(ModelSyncTest, AnUnknownMethodStopsTheProgram) {
  // The frame ends the process on this value, so the call runs in the child process of a death
  // test. The pattern is a regular expression matched against the child's standard error, hence
  // the escaped parentheses.
  EXPECT_EXIT(sync("hailmoorMethod=4\n"), testing::ExitedWithCode(255),
              "Hailmoor access method incorrectly configured \\(4\\)");
}

TEST_F(ModelSyncTest, LibrariesThatCannotServeAsATable) {
  struct Case {
    std::string keys;
    const char *environment; // "NAME=value" or null
    int code;
    const char *message;
  } cases[] = {
      {"hailmoorMethod=3\n", nullptr, 13026, "HXBR file sync DLL name has not been set."},
      {library("hxbr_standin"), "ZMB_XBR_HOME=", 13027, "Environment variable ZMB_XBR_HOME"},
      {library("hxbr_no_such_library"), nullptr, 13034, "Failed to find HXBR DLL"},
      {library("kso_test_plugin"), nullptr, 13029, "HXBR worker interface missing in DLL"},
      {library("hxbr_standin_broken"), nullptr, 13029, "HXBR worker interface missing in DLL"},
      {library("hxbr_standin"), "HXBR_STANDIN_INIT=0", 13029,
       "Initialization of HXBR worker failed (0)"},
      {library("hxbr_standin", "HXBRVersionMin=2\n"), "HXBR_STANDIN_INIT=1", 13030,
       "Incompatible HXBR worker version (1), at least version 2 required."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    std::string saved = kitpaths::fromEnvironment("ZMB_XBR_HOME");
    // putenv keeps the given string itself in the environment instead of a copy; the cases use
    // string literals, which last as long as the program.
    if (c.environment) putenv(const_cast<char *>(c.environment));
    if (std::string(c.environment ? c.environment : "") == "ZMB_XBR_HOME=")
      unsetenv("ZMB_XBR_HOME");
    std::string before = log();
    SyncResult r = sync(c.keys);
    EXPECT_EQ(r.result, 0);
    std::string logged = log().substr(before.size());
    EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
    // The case's code is sought in the log because 13031 has replaced it as the last error by the
    // time the call returns.
    EXPECT_NE(logged.find(std::to_string(c.code)), std::string::npos) << logged;
    // The fetch finds no library and the next job reads the method again.
    EXPECT_EQ(kpgErrorGetLastCode(), 13031);
    EXPECT_FALSE(loaded("hxbr_standin"));
    EXPECT_FALSE(loaded("hxbr_standin_broken"));
    setenv("ZMB_XBR_HOME", saved.c_str(), 1);
    unsetenv("HXBR_STANDIN_INIT");
    sent();
    restart();
  }
  // The version check terminated what it had initialised.
  SyncResult again = sync(library("hxbr_standin", "HXBRVersionMin=2\n"));
  EXPECT_EQ(again.result, 1); // the stand-in's own version is 3
  EXPECT_EQ(calls().find("initialize 1"), 0u) << calls();
}

TEST_F(ModelSyncTest, VersionBelowTheMinimumIsTerminatedAndUnloaded) {
  setenv("HXBR_STANDIN_INIT", "1", 1);
  SyncResult r = sync(library("hxbr_standin", "HXBRVersionMin=2\nHXBRVersionMax=5\n"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(calls(), "initialize 5\nterminate -\n");
  EXPECT_FALSE(loaded("hxbr_standin"));
}

TEST_F(ModelSyncTest, AFetchedModelReplacesTheInputUntilTheJobEnds) {
  SyncResult r = sync(library("hxbr_standin"));
  ASSERT_EQ(r.result, 1) << log();
  EXPECT_EQ(r.source, path("fetched") + "/bracket.prt");
  EXPECT_EQ(read(r.source), "a model of the dataset\n");
  EXPECT_EQ(r.workspace, "");
  EXPECT_FALSE(r.handle);
  // The argument joins bracket.prt, :WkSp:, ws1:wtws:, :Part: and partA. The double colon is the
  // workspace's own closing colon followed by the first one of :Part:.
  EXPECT_EQ(calls(), "initialize 1\nsync_model bracket.prt:WkSp:ws1:wtws::Part:partA\n");
  kvconSyncFileClose();
  kvconSyncFileClose(); // once only
  // Compares from the last fetch to the end of the trace, so a second clean from the repeated
  // close would show as an extra line.
  EXPECT_EQ(calls().substr(calls().rfind("sync_model")),
            "sync_model bracket.prt:WkSp:ws1:wtws::Part:partA\nclean -\n");
  // The library stays loaded for the next job until the exit.
  EXPECT_TRUE(loaded("hxbr_standin"));
  kvconExitHook();
  EXPECT_FALSE(loaded("hxbr_standin"));
  EXPECT_NE(calls().find("terminate -"), std::string::npos);
}

TEST_F(ModelSyncTest, AModelHandleHandsTheModelToTheTranslator) {
  setenv("HXBR_STANDIN_HANDLE", "1", 1);
  // Without the recipe's consent no handle is asked for.
  SyncResult plain = sync(library("hxbr_standin"));
  EXPECT_EQ(plain.result, 1);
  EXPECT_FALSE(plain.handle);
  EXPECT_EQ(plain.workspace, "");
  restart();
  SyncResult handled = sync(library("hxbr_standin", "HXBRCadHandleSupported=1\n"));
  EXPECT_EQ(handled.result, 1);
  EXPECT_TRUE(handled.handle);
  EXPECT_EQ(handled.workspace, ":QXLENS_INTERNAL:");
}

TEST_F(ModelSyncTest, FailedFetchesReachTheServer) {
  SyncResult missing = sync(library("hxbr_standin"), "ws1:wtws:", "nosuch.prt");
  EXPECT_EQ(missing.result, 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 13032);
  EXPECT_EQ(sent(), "$MSG$ HXBR ERROR: document nosuch.prt is not in the dataset\n");
  EXPECT_NE(log().find("HXBR worker failed to sync file \"nosuch.prt\""), std::string::npos);

  // A failure marked for a restart asks the helper, unless the recipe says no.
  setenv("HXBR_STANDIN_SYNC", "-100", 1);
  answer("$WORKER$ OKAY\n");
  EXPECT_EQ(sync(library("hxbr_standin")).result, 0);
  EXPECT_NE(sent().find("$HELPER$ RESTART\n"), std::string::npos);
  kvconSetRunMode(3);
  kpgStopSetRequest(0);
  restart();
  // The library still fails with -100 here. No reply is queued, as the frame must not ask the
  // helper.
  EXPECT_EQ(sync(library("hxbr_standin", "useHelperRestart=0\n")).result, 0);
  EXPECT_EQ(sent().find("RESTART"), std::string::npos);
}

TEST_F(ModelSyncTest, AnInitialisationMarkedForARestartAsksTheHelper) {
  setenv("HXBR_STANDIN_INIT", "-100", 1);
  answer("$WORKER$ OKAY\n");
  EXPECT_EQ(sync(library("hxbr_standin")).result, 0);
  std::string toServer = sent();
  EXPECT_NE(toServer.find("$MSG$ HXBR ERROR: stand-in file sync ready\n"), std::string::npos);
  EXPECT_NE(toServer.find("$HELPER$ RESTART\n"), std::string::npos);
  kpgStopSetRequest(0);
}

TEST_F(ModelSyncTest, PackagedWorkspaces) {
  // Without the library's entry the job fails and the next one loads anew.
  const char *pws = "ws1:pws:design.pws:passwd:14";
  EXPECT_EQ(sync(library("hxbr_standin_nopws"), pws).result, 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 13066);
  EXPECT_EQ(sync(library("hxbr_standin_nopws"), pws).result, 0);
  // Two initialize records with no restart() between the jobs show that the first failure dropped
  // the library. No sync call appears, so the missing entry is noticed before a fetch.
  EXPECT_EQ(calls(), "initialize 1\ninitialize 1\n");
  restart();

  SyncResult r = sync(library("hxbr_standin"), pws);
  ASSERT_EQ(r.result, 1) << log();
  EXPECT_EQ(r.source, path("fetched") + "/bracket.prt");
  EXPECT_NE(calls().find("sync_model_pws filename:bracket.prt:pwspath:"), std::string::npos)
      << calls();
}

TEST_F(ModelSyncTest, OneLevelJobsFetchWithoutDependents) {
  kvconSetConversionType(3);
  EXPECT_EQ(sync(library("hxbr_standin")).result, 1);
  EXPECT_NE(calls().find("sync_model_nodependents bracket.prt:WkSp:"), std::string::npos);
}

// The current job writes into out/, where the server leaves its "pkgsync".
class PackageSyncTest : public ModelSyncTest {
 protected:
  void SetUp() override {
    ModelSyncTest::SetUp();
    kvconJobAdd(kvconJobGetRoot(), nullptr, "bracket.prt", "ws1:wtws:", nullptr, nullptr, nullptr,
                path("out").c_str(), 0, 0, nullptr);
    // The frame looks for the list in the current job's output directory, so the added job has to
    // become current before a fetch.
    kvconJobSetCurrent(kvconJobGetRoot()->children);
    kvconSetPackageSyncMode(1);
    write("store/plate.prt", "another model\n");
  }
  void TearDown() override {
    // The current job moves to the root before its child is freed, and the child pointer is
    // cleared, so that the reset in the base fixture meets no freed job.
    kvconJobSetCurrent(kvconJobGetRoot());
    kvconJobFree(kvconJobGetRoot()->children);
    kvconJobGetRoot()->children = nullptr;
    ModelSyncTest::TearDown();
  }
  std::string sourceOutput() const { return "sourceOutputPath=" + path("src") + "\n"; }
};

TEST_F(PackageSyncTest, EveryDocumentIsFetchedAndCollected) {
  write("out/pkgsync", "bracket.prt\nplate.prt\n");
  SyncResult r = sync(library("hxbr_standin", sourceOutput()));
  ASSERT_EQ(r.result, 1) << log();
  EXPECT_EQ(read(path("src/bracket.prt")), "a model of the dataset\n");
  EXPECT_EQ(read(path("src/plate.prt")), "another model\n");
  ASSERT_NE(kvconGetPackageSyncDir(), nullptr);
  EXPECT_EQ(std::string(kvconGetPackageSyncDir()), path("src") + "/");
  // The first document's model is closed before the second is fetched.
  EXPECT_EQ(calls(),
            "initialize 1\nsync_model bracket.prt:WkSp:ws1:wtws::Part:partA\nclean -\n"
            "sync_model plate.prt:WkSp:ws1:wtws::Part:partA\n");
  // The source handed back is the last document's, and its model is still open: the trace has no
  // clean after plate.prt.
  EXPECT_EQ(r.source, path("fetched") + "/plate.prt");
}

TEST_F(PackageSyncTest, ThePackageEntryTakesTheWholeList) {
  write("out/pkgsync", "bracket.prt\nplate.prt");
  SyncResult r = sync(library("hxbr_standin_models"));
  ASSERT_EQ(r.result, 1) << log();
  // With the entry for whole lists the source is the directory of the fetched files, not one file.
  EXPECT_EQ(r.source, path("fetched"));
  EXPECT_EQ(read(path("fetched/plate.prt")), "another model\n");
  EXPECT_NE(calls().find("sync_models bracket.prt:WkSp:ws1:wtws:"), std::string::npos);
}

TEST_F(PackageSyncTest, ListsThatFetchNothing) {
  // The logged text shows where a list fails: an empty one is reported under the job's own source,
  // a name with a path separator is refused, and a plain name absent from the store fails in the
  // fetch.
  struct Case {
    const char *list;
    const char *logged;
  } cases[] = {
      {"", "HXBR worker failed to sync file \"bracket.prt\""},
      {"bracket.prt\n../escape.prt\n", "\"../escape.prt\" of the package list is not a plain"},
      {"sub/plate.prt\n", "\"sub/plate.prt\" of the package list is not a plain"},
      {"..\\plate.prt\n", "is not a plain file name"},
      {"bracket.prt\nmissing.prt\n", "HXBR worker failed to sync file \"missing.prt\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    write("out/pkgsync", c.list);
    std::string before = log();
    EXPECT_EQ(sync(library("hxbr_standin", sourceOutput())).result, 0);
    EXPECT_EQ(kpgErrorGetLastCode(), 13032);
    EXPECT_NE(log().substr(before.size()).find(c.logged), std::string::npos) << log();
    // A refused name is refused before anything is fetched or copied.
    if (std::string(c.logged).find("plain") != std::string::npos) {
      // In the second case the valid bracket.prt comes first and still is not fetched, so the
      // whole list is checked before the first fetch.
      EXPECT_EQ(calls().find("sync_model"), std::string::npos) << calls();
      EXPECT_FALSE(fs::exists(path("src/bracket.prt")));
    }
    // One failed document leaves no package directory, even in the last case, where bracket.prt is
    // plain and in the store.
    EXPECT_EQ(kvconGetPackageSyncDir(), nullptr);
    sent();
    restart();
  }
}

} // namespace
