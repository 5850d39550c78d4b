// Shared objects: one load shared by its users, the last close unloading it,
// the kit check and symbol lookups, on the plug-ins of the test build.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "kit_paths.h"
#include "kpg.h"
#include "kso.h"

namespace {

std::string plugin(const char *name) {
  return std::string(KIT_BINARY_DIR) + "/tools/" + name + ".so";
}
std::string plainPlugin() { return plugin("libkso_test_plugin"); }
std::string kapiPlugin() { return plugin("libkso_test_plugin_kapi"); }

// Whether the loader still holds the library (asked without loading it).
bool loaded(const std::string &path) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

class SharedObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    ksoLibraryRegister();
    kpgMessage.console = 0;
    kpgErrorClearLast();
  }
};

TEST_F(SharedObjectTest, OnePathOpenedTwiceSharesOneLoadUntilTheLastClose) {
  ksoFile *first = ksoFileOpen(plainPlugin().c_str(), 0);
  ASSERT_NE(first, nullptr);
  ksoFile *second = ksoFileOpen(plainPlugin().c_str(), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->useCount, 2u);
  auto value = reinterpret_cast<int (*)(void)>(ksoFileGetSymbolAddress(first, "ksoPluginValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 42);

  EXPECT_EQ(ksoFileClose(first), 0);
  EXPECT_TRUE(loaded(plainPlugin()));
  EXPECT_EQ(ksoFileClose(second), 0);
  EXPECT_FALSE(loaded(plainPlugin()));
}

TEST_F(SharedObjectTest, PathsThatDifferInTheirSlashesShareAnEntry) {
  std::string path = plainPlugin();
  std::string backslashed = path;
  for (char &c : backslashed)
    if (c == '/') c = '\\';
  std::string dotted = std::string(KIT_BINARY_DIR) + "/tools/./../tools/libkso_test_plugin.so";
  ksoFile *first = ksoFileOpen(path.c_str(), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ksoFileOpen(backslashed.c_str(), 0), first);
  EXPECT_EQ(ksoFileOpen(dotted.c_str(), 0), first);
  EXPECT_EQ(first->useCount, 3u);
  EXPECT_EQ(std::string(first->name), path);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ksoFileClose(first), 0);
  EXPECT_FALSE(loaded(path));
}

TEST_F(SharedObjectTest, TheKitCheckRefusesAPlainLibraryAndTakesAKitOne) {
  EXPECT_EQ(ksoFileOpen(plainPlugin().c_str(), 1), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KSO_ERROR_NOT_KAPI);
  EXPECT_FALSE(loaded(plainPlugin()));

  // Without the check the same library opens; its version text is missing.
  ksoFile *plain = ksoFileOpen(plainPlugin().c_str(), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ksoFileGetVersionString(plain), nullptr);
  // Opened again with the check while open: checked all the same, refused,
  // and the first user's entry is untouched.
  kpgErrorClearLast();
  EXPECT_EQ(ksoFileOpen(plainPlugin().c_str(), 1), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KSO_ERROR_NOT_KAPI);
  EXPECT_EQ(plain->useCount, 1u);
  EXPECT_EQ(ksoFileClose(plain), 0);

  ksoFile *kit = ksoFileOpen(kapiPlugin().c_str(), 1);
  ASSERT_NE(kit, nullptr);
  ASSERT_NE(ksoFileGetVersionString(kit), nullptr);
  EXPECT_STREQ(ksoFileGetVersionString(kit), "kso test plug-in 1.0");
  EXPECT_EQ(ksoFileClose(kit), 0);
}

TEST_F(SharedObjectTest, AMissingSymbolIsNullWithoutAnError) {
  ksoFile *file = ksoFileOpen(kapiPlugin().c_str(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ksoFileGetSymbolAddress(file, "noSuchEntry"), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
  EXPECT_EQ(ksoFileClose(file), 0);
}

TEST_F(SharedObjectTest, FailedOpensAndCloses) {
  std::string missing = std::string(KIT_BINARY_DIR) + "/tools/libkso_no_such_plugin.so";
  EXPECT_EQ(ksoFileOpen(missing.c_str(), 0), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KSO_ERROR_OPEN);
  EXPECT_EQ(ksoFileOpen("", 0), nullptr);
  // A file that is not a library at all.
  std::string notLibrary = std::string(KIT_SOURCE_DIR) + "/tools/kso_test_plugin.cpp";
  EXPECT_EQ(ksoFileOpen(notLibrary.c_str(), 0), nullptr);

  // A double close is refused without reaching the freed entry (the
  // sanitizers of the test build would catch a use after free).
  ksoFile *file = ksoFileOpen(plainPlugin().c_str(), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ksoFileClose(file), 0);
  kpgErrorClearLast();
  EXPECT_EQ(ksoFileClose(file), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), KSO_ERROR_NOT_OPEN);
  EXPECT_EQ(ksoFileClose(nullptr), -1);
}

} // namespace
