// A scratch directory for one test: made unique under $TMPDIR (or /tmp) and
// removed with everything below it when the object goes, without a shell.
// A fixture derives from it (for `dir`, path(), write() and read()) or holds one.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "kit_paths.h"

inline std::string kitReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void kitWriteFile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A word quoted for the POSIX shell.
inline std::string kitShellQuote(const std::string &word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What a shell command printed on its standard output, and its exit status
// (-1 when it did not exit normally).
struct KitCommandResult {
  int status = -1;
  std::string output;
};

inline KitCommandResult kitRunCommand(const std::string &command) {
  KitCommandResult result;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) result.output.append(block, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class KitScratch {
 public:
  explicit KitScratch(const std::string &prefix = "kit_test") : dir(make(prefix)) {
    if (!dir.empty() && !inDeathTestChild()) setenv(kParentVariable, dir.c_str(), 1);
  }
  ~KitScratch() {
    if (dir.empty()) return;
    const char *parent = std::getenv(kParentVariable);
    if (parent && dir == parent) unsetenv(kParentVariable);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    EXPECT_FALSE(error) << "cannot remove " << dir << ": " << error.message();
  }
  KitScratch(const KitScratch &) = delete;
  KitScratch &operator=(const KitScratch &) = delete;

  std::string path(const std::string &name) const { return dir + "/" + name; }

  // Writes name in the directory and returns its path.
  std::string write(const std::string &name, const std::string &content) const {
    std::string p = path(name);
    kitWriteFile(p, content);
    return p;
  }

  static std::string read(const std::string &path) { return kitReadFile(path); }

  const std::string dir; // empty (and the test failed) when it could not be made

 private:
  // A death test run in a fresh process runs the whole test again there and
  // dies before its scratch directory is removed: that copy makes its
  // directory inside the test's own, which the test removes.
  static constexpr const char *kParentVariable = "KIT_SCRATCH_PARENT";

  static bool inDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

  static std::string base() {
    const char *parent = std::getenv(kParentVariable);
    if (inDeathTestChild() && parent && *parent) return parent;
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }

  static std::string make(const std::string &prefix) {
    std::string base = KitScratch::base();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/" + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
    ADD_FAILURE() << "cannot make a scratch directory " << pattern;
    return std::string();
  }
};
