// Test helpers of the file utility library: gzip and zlib data made with zlib
// itself, reads through the library's handles, and outside
// programs run with an argument vector (their output and exit status).
#pragma once

#include "kfu.h"
#include "kpg.h"
#include "kit_scratch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kfutest {

struct RunResult {
  int status = -1;
  std::string output; // standard output and error together
};

// Runs a program found over PATH with its argument words; no shell.
inline RunResult run(const std::vector<std::string> &words) {
  RunResult result;
  int ends[2];
  if (pipe(ends) != 0) return result;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[0]);
    std::vector<char *> argv;
    for (const auto &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Python snippet with the given arguments (sys.argv[1:]).
inline RunResult python(const std::string &code, const std::vector<std::string> &args = {}) {
  std::vector<std::string> words = {"python3", "-c", code};
  words.insert(words.end(), args.begin(), args.end());
  return run(words);
}

// One complete gzip member or zlib stream of data, made with zlib.
inline std::string deflateWith(const std::string &data, int window) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
inline std::string gzipOf(const std::string &data) { return deflateWith(data, 31); }
inline std::string zlibOf(const std::string &data) { return deflateWith(data, 15); }

// Reads count bytes from a handle as a string; empty on failure.
inline std::string readBytes(kfuFile *file, size_t count) {
  std::string out(count, '\0');
  if (kfuFileRead(file, static_cast<int64_t>(count), 1, out.data()) != 0) return "<fail>";
  return out;
}

// Every byte up to the end through kfuFileGetChar.
inline std::string readAll(kfuFile *file) {
  std::string out;
  for (int c; (c = kfuFileGetChar(file)) >= 0;) out.push_back(static_cast<char>(c));
  return out;
}

// Pseudo-random but compressible text of n bytes.
inline std::string sampleText(size_t n) {
  std::string out;
  out.reserve(n);
  unsigned seed = 12345;
  while (out.size() < n) {
    seed = seed * 1103515245u + 12345u;
    out += "word" + std::to_string((seed >> 16) % 1000) + ((seed & 0x100) ? "\n" : " ");
  }
  out.resize(n);
  return out;
}

// Messages off (tests read the last error code and text instead), a scratch
// directory per test.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.dir.empty());
    kfuLibraryRegister();
    kpgMessage.console = 0;
    kpgErrorClearLast();
  }
  void TearDown() override { kpgMessage.console = 2; }
  KitScratch dir{"kfu_test"};
};

} // namespace kfutest
