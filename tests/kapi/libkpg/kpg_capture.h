// Test helpers of the general utility library: capture of a descriptor's output,
// a reset of the process-wide message state and the text of an owned string.
#pragma once

#include "kit_scratch.h"
#include "kpg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kpgtest {

// The text of a string the caller owns, which it frees; "<null>" for none.
inline std::string take(char *s) {
  std::string out = s ? s : "<null>";
  std::free(s);
  return out;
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
    return kitReadFile(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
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
