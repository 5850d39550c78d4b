// The source tree and the build tree of a test run. ctest gives them in the
// environment (KIT_SOURCE_DIR, KIT_BINARY_DIR); a test program run by hand
// finds its build tree above its own file (the directory holding
// CMakeCache.txt) and the source tree recorded there. They are never compiled
// in, so a clone in another directory reuses the compiler cache for the tests
// as well.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kitpaths {

inline std::string fromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : "";
}

inline std::string findBinaryDir() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  for (size_t slash = dir.rfind('/'); slash != std::string::npos && slash > 0;
       slash = dir.rfind('/')) {
    dir.erase(slash);
    if (access((dir + "/CMakeCache.txt").c_str(), R_OK) == 0) return dir;
  }
  return ".";
}

inline std::string sourceDirOf(const std::string &binaryDir) {
  std::ifstream cache(binaryDir + "/CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  return ".";
}

} // namespace kitpaths

inline const char *kitBinaryDir() {
  static const std::string dir = [] {
    std::string given = kitpaths::fromEnvironment("KIT_BINARY_DIR");
    return given.empty() ? kitpaths::findBinaryDir() : given;
  }();
  return dir.c_str();
}

inline const char *kitSourceDir() {
  static const std::string dir = [] {
    std::string given = kitpaths::fromEnvironment("KIT_SOURCE_DIR");
    return given.empty() ? kitpaths::sourceDirOf(kitBinaryDir()) : given;
  }();
  return dir.c_str();
}

#define KIT_SOURCE_DIR kitSourceDir()
#define KIT_BINARY_DIR kitBinaryDir()
