// The external writer library: the stand-in writer of the test build loaded
// for an output-file object in the frame's own process, the default glTF
// library of the installation, the failures, and the writer's files from
// whole conversions of the test converter.
#include <dlfcn.h>

#include <filesystem>

#include "krcp.h"
#include "kvcon_fixture.h"
#include "kvcon_home.h"
#include "kvf.h"

namespace {

namespace fs = std::filesystem;

std::string standIn() { return std::string(KIT_BINARY_DIR) + "/tools/libextern_writer_standin.so"; }

// RTLD_NOLOAD gives a handle only if the library is already in the process. That handle counts as
// a further user, so it is closed again; afterwards its value serves just for the null test.
bool loaded(const std::string &file) {
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

class ExternWriterTest : public KvconTest {
 protected:
  // Loading a writer does not take the objects over, so they are collected here for TearDown to
  // free.
  std::vector<kvfFile *> objects;

  void SetUp() override {
    KvconTest::SetUp();
    ASSERT_FALSE(KvconHome::root().empty());
    startFrame(-1);
    ASSERT_EQ(kpgLogOpen(path("log").c_str(), 0), 0);
    setenv("QXLENS_KVTEST_RECIPE", dir.c_str(), 1);
    setenv("EXTERN_STANDIN_TRACE", path("calls").c_str(), 1);
    fs::create_directories(path("out"));
  }
  void TearDown() override {
    kvconExternWriterUnload();
    for (kvfFile *file : objects) kvfFileFree(file);
    unsetenv("QXLENS_KVTEST_RECIPE");
    unsetenv("EXTERN_STANDIN_TRACE");
    kvconReset();
    KvconTest::TearDown();
  }

  kvfFile *object(const std::string &keys, const char *base = "model") {
    writeRecipe(keys);
    kvfFile *file = kvfFileAlloc();
    file->recipe = krcpFileOpen("kvtest", nullptr);
    EXPECT_NE(file->recipe, nullptr);
    file->outputDir = kpgStrdup((path("out") + "/").c_str());
    file->baseName = kpgStrdup(base);
    objects.push_back(file);
    return file;
  }
  std::string log() const {
    if (kpgMessage.log) std::fflush(kpgMessage.log);
    return read(path("log"));
  }
  std::string calls() const { return read(path("calls")); }
};

TEST_F(ExternWriterTest, TheNamedWriterWritesGltfOrGlb) {
  kvfFile *file = object("externalWriterDll=" + standIn() + "\n");
  ASSERT_EQ(kvconExternWriterLoad(file, "GLTF"), 1) << log();
  EXPECT_STREQ(kvconExternWriterGetExtension(), ".gltf");
  EXPECT_STREQ(kvconExternWriterGetFormat(), "GLTF");
  ASSERT_NE(kvconExternWriterGetStructureWrite(), nullptr);
  ASSERT_NE(kvconExternWriterGetShapeWrite(), nullptr);
  EXPECT_EQ(kvconExternWriterGetStructureWrite()(file), 1);
  std::string gltf = read(path("out/model.gltf"));
  EXPECT_NE(gltf.find("\"asset\":{\"version\":\"2.0\""), std::string::npos) << gltf;
  EXPECT_NE(gltf.find("\"name\":\"model\""), std::string::npos) << gltf;
  kvconExternWriterUnload();
  // The library has really left the process, and the getter below returns null instead of a
  // pointer into unmapped code.
  EXPECT_FALSE(loaded(standIn()));
  EXPECT_EQ(kvconExternWriterGetStructureWrite(), nullptr);

  // gltfOutputGlb=1 turns the same format into its binary variant; the file name comes from the
  // base name, plate.
  kvfFile *binary = object("externalWriterDll=" + standIn() + "\ngltfOutputGlb=1\n", "plate");
  ASSERT_EQ(kvconExternWriterLoad(binary, "gltf"), 1);
  EXPECT_STREQ(kvconExternWriterGetExtension(), ".glb");
  EXPECT_EQ(kvconExternWriterGetStructureWrite()(binary), 1);
  std::string glb = read(path("out/plate.glb"));
  // Room for the 12-byte file header and the 8-byte header of the first chunk, whose type JSON is
  // looked for below.
  ASSERT_GE(glb.size(), 20u);
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  EXPECT_NE(glb.find("JSON"), std::string::npos);
}

TEST_F(ExternWriterTest, TheSameFormatAgainInitialisesWithoutReloading) {
  kvfFile *first = object("externalWriterDll=" + standIn() + "\n", "first");
  kvfFile *second = object("externalWriterDll=" + standIn() + "\n", "second");
  ASSERT_EQ(kvconExternWriterLoad(first, "gltf"), 1);
  ASSERT_EQ(kvconExternWriterLoad(second, "GlTf"), 1);
  // One load serves both objects. The format is compared without regard to case, and the writer is
  // told gltf for "GlTf" too.
  EXPECT_EQ(calls(), "loaded -\ninitialize gltf\ninitialize gltf\n");
  EXPECT_NE(kvconExternWriterReinitialise(second, nullptr, nullptr), nullptr);
  // Another format loads anew.
  ASSERT_EQ(kvconExternWriterLoad(second, "step"), 1);
  EXPECT_EQ(kvconExternWriterGetExtension(), nullptr);
  EXPECT_EQ(calls(),
            "loaded -\ninitialize gltf\ninitialize gltf\ninitialize gltf\n"
            "loaded -\ninitialize step\n");
}

TEST_F(ExternWriterTest, TheDefaultGltfLibraryOfTheInstallation) {
  std::string directory = KvconHome::root() + "/x86e_win64/obj";
  std::string library = directory + "/libqxgltfwriter_vs16.dll";
  kvfFile *file = object("");
  // The library is not installed yet; the message names the full path that was tried by default.
  EXPECT_EQ(kvconExternWriterLoad(file, "GLTF"), -1);
  EXPECT_NE(log().find("Failed to locate external writer [" + library + "]"), std::string::npos)
      << log();

  fs::create_directories(directory);
  fs::copy_file(standIn(), library);
  EXPECT_EQ(kvconExternWriterLoad(file, "gltf"), 1) << log();
  EXPECT_STREQ(kvconExternWriterGetExtension(), ".gltf");
  kvconExternWriterUnload();
  fs::remove_all(KvconHome::root() + "/x86e_win64");
}

TEST_F(ExternWriterTest, WritersThatCannotBeLoadedAsATable) {
  std::string plugin = std::string(KIT_BINARY_DIR) + "/tools/libkso_test_plugin.so";
  // Four stages at which a load can fail: no library known for the format, no file, a file that is
  // no library, and a library without the writer's interface. The code is the last error expected;
  // a file that is not found leaves it at 0.
  struct Case {
    std::string keys;
    const char *format;
    int code;
    std::string message;
  } cases[] = {
      {"", "STEP", 1, "Unsupported external writer format [STEP]"},
      {"externalWriterDll=" + path("none.so") + "\n", "gltf", 0,
       "Failed to locate external writer [" + path("none.so") + "]"},
      {"externalWriterDll=" + path("log") + "\n", "gltf", 13028,
       "Failed to load External Writer DLL"},
      {"externalWriterDll=" + plugin + "\n", "gltf", 13029,
       "External Writer interface is missing in dll \"" + plugin + "\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    kpgErrorClearLast();
    // The log grows from case to case, so the message is looked for only in what this load added.
    std::string before = log();
    EXPECT_EQ(kvconExternWriterLoad(object(c.keys), c.format), -1);
    EXPECT_NE(log().substr(before.size()).find(c.message), std::string::npos) << log();
    EXPECT_EQ(kpgErrorGetLastCode(), c.code);
    EXPECT_EQ(kvconExternWriterGetStructureWrite(), nullptr);
    // The plug-in can be opened before it is found unfit, so it must not stay behind in the
    // process.
    EXPECT_FALSE(loaded(plugin));
  }
  EXPECT_EQ(kvconExternWriterLoad(nullptr, "gltf"), -1);
  EXPECT_EQ(kvconExternWriterLoad(object(""), nullptr), -1);
  EXPECT_NE(log().find("Invalid Argument for External Writer"), std::string::npos);
}

// Whole conversions: the output-file set-up installs the writer beside the
// kit's own; a job whose writer cannot be loaded goes on without it.
class ExternWriterRunTest : public KvconTest {};

TEST_F(ExternWriterRunTest, EveryJobOfARunGetsItsGltfFromOneLoad) {
  writeRecipe("outPath=" + path("out") + "\nrmext/r0=[.]txt$\noutputAssembly=1\n" +
              "outputExternFormat=gltf\nexternalWriterDll=" + standIn());
  write("first.txt", "a part\n");
  write("second.txt", "another part\n");
  RunResult run = runConverter({path("first.txt"), path("second.txt")},
                               "KVTEST_KVF=1 EXTERN_STANDIN_TRACE=" + quote(path("calls")));
  EXPECT_EQ(run.status, 0) << run.output << run.stderrText;
  for (const char *name : {"first", "second"}) {
    std::string gltf = read(path("out/") + name + ".gltf");
    EXPECT_NE(gltf.find(std::string("\"name\":\"") + name + "\""), std::string::npos) << gltf;
    EXPECT_TRUE(fs::exists(path("out/") + name + ".qxs"));
  }
  // Two jobs in one process: the library is loaded for the first and just initialised again for
  // the second.
  EXPECT_EQ(count(read(path("calls")), "loaded -"), 1) << read(path("calls"));
  EXPECT_EQ(count(read(path("calls")), "initialize gltf"), 2);
}

TEST_F(ExternWriterRunTest, AMissingWriterLeavesTheOtherOutputs) {
  writeRecipe("outPath=" + path("out") + "\nrmext/r0=[.]txt$\noutputAssembly=1\n" +
              "outputExternFormat=gltf\nexternalWriterDll=" + path("none.so"));
  write("first.txt", "a part\n");
  RunResult run = runConverter({path("first.txt")}, "KVTEST_KVF=1");
  // The run still counts as a success: the structure file is there and the gltf is not.
  EXPECT_EQ(run.status, 0) << run.output << run.stderrText;
  EXPECT_TRUE(fs::exists(path("out/first.qxs")));
  EXPECT_FALSE(fs::exists(path("out/first.gltf")));
  EXPECT_NE(run.stderrText.find("Failed to load & initialize external writer (gltf) skipping "
                                "conversion type"),
            std::string::npos)
      << run.stderrText;
}

} // namespace
