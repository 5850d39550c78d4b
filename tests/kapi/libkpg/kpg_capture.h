// Test helpers of the general utility library: capture of a descriptor's output,
// a scratch directory and a reset of the process-wide message state.
#pragma once

#include "kpg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kpgtest {

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Redirects a descriptor into a temporary file until take() (or destruction).
class Capture {
public:
  explicit Capture(int descriptor = 2) : target_(descriptor) {
    char name[] = "/tmp/kpg_captureXXXXXX";
    file_ = mkstemp(name);
    path_ = name;
    fflush(nullptr);
    saved_ = dup(target_);
    dup2(file_, target_);
  }
  ~Capture() {
    restore();
    unlink(path_.c_str());
  }

  std::string take() {
    restore();
    return readFile(path_);
  }

private:
  void restore() {
    if (saved_ < 0)
      return;
    fflush(nullptr);
    dup2(saved_, target_);
    close(saved_);
    close(file_);
    saved_ = -1;
  }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;

  int target_;
  int saved_ = -1;
  int file_ = -1;
  std::string path_;
};

// A scratch directory removed with its files at the end of the test.
class TempDir {
public:
  TempDir() {
    char name[] = "/tmp/kpg_testXXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    if (DIR *dir = opendir(path_.c_str())) {
      while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
          unlink((path_ + "/" + name).c_str());
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Default message settings, empty lists, no log.
inline void resetMessages() {
  kpgMessageReset();
  kpgMessageResetCounts();
  kpgErrorAddFailCode(-1);
  kpgErrorAddAbortCode(-1);
  kpgErrorSetAbortMode(0);
  kpgMessage.errorLevel = 1;
  kpgMessage.warningLevel = 1;
  kpgMessage.timeStampMode = 0;
  kpgMessage.statusLength = 0;
  kpgMessage.printFlags = 1;
}

// A registered library with empty pools and tables, messages as "prog".
inline void freshKit() {
  resetMessages();
  kpgProgramSetName("prog");
  kpgLibraryRegister();
  kpgPurge();
}

} // namespace kpgtest
