// File-system guard of the fuzz targets: the kit's calls that create, change or
// remove a file are linked (ld --wrap) to these checks. A change outside the
// allowed root is a finding (the process aborts) or, for targets whose peer
// may name files by design, is refused with EACCES.
#include "fuzz_sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
FILE *__real_fopen(const char *path, const char *mode);
FILE *__real_fopen64(const char *path, const char *mode);
int __real_open(const char *path, int flags, ...);
int __real_open64(const char *path, int flags, ...);
int __real_mkdir(const char *path, mode_t mode);
int __real_rename(const char *from, const char *to);
int __real_unlink(const char *path);
int __real_remove(const char *path);
int __real_rmdir(const char *path);
}

namespace {

std::string allowedRoot;
bool abortOutside = true;

// libFuzzer writes its crash, leak and time-out inputs where -artifact_prefix
// or -exact_artifact_path says, also from inside a run: those stay allowed.
std::vector<std::string> artifactPrefixes() {
  std::vector<std::string> out;
  FILE *in = __real_fopen("/proc/self/cmdline", "rb");
  if (!in) return out;
  std::string arg;
  for (int c; (c = fgetc(in)) != EOF;) {
    if (c != '\0') {
      arg += static_cast<char>(c);
      continue;
    }
    for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path="})
      if (arg.rfind(flag, 0) == 0 && arg.size() > strlen(flag))
        out.push_back(arg.substr(strlen(flag)));
    arg.clear();
  }
  fclose(in);
  return out;
}

// path made absolute against the working directory, "." and ".." resolved by name.
std::string normalised(const char *path) {
  std::string in = path;
  if (in.empty() || in[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return std::string();
    in = std::string(cwd) + "/" + in;
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= in.size()) {
    size_t end = in.find('/', at);
    if (end == std::string::npos) end = in.size();
    std::string part = in.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string &part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// True when the change may go ahead; false (errno set) when it is refused.
bool allowed(const char *path, const char *what) {
  if (allowedRoot.empty() || !path) return true;
  static const std::vector<std::string> artifacts = artifactPrefixes();
  for (const std::string &prefix : artifacts)
    if (std::string(path).rfind(prefix, 0) == 0) return true;
  std::string full = normalised(path);
  if (full.compare(0, allowedRoot.size(), allowedRoot) == 0 &&
      (full.size() == allowedRoot.size() || full[allowedRoot.size()] == '/'))
    return true;
  if (abortOutside) {
    allowedRoot.clear(); // the crash report may write its files
    fprintf(stderr, "fuzz sandbox: %s of \"%s\" outside \"%s\"\n", what, path, allowedRoot.c_str());
    abort();
  }
  errno = EACCES;
  return false;
}

bool writes(const char *mode) { return mode && strpbrk(mode, "wa+"); }
bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

// open and open64: the mode argument exists only when the flags create a file.
#define KIT_FUZZ_OPEN(real)                                                                        \
  va_list args;                                                                                    \
  va_start(args, flags);                                                                           \
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) == 0 ? 0 : static_cast<mode_t>(va_arg(args, int)); \
  va_end(args);                                                                                    \
  if (writes(flags) && !allowed(path, "open")) return -1;                                          \
  return real(path, flags, mode)

} // namespace

namespace fuzz {
void sandbox(const std::string &root, bool abortOnOutside) {
  allowedRoot = root.empty() ? root : normalised(root.c_str());
  abortOutside = abortOnOutside;
}
} // namespace fuzz

extern "C" {
FILE *__wrap_fopen(const char *path, const char *mode) {
  if (writes(mode) && !allowed(path, "fopen")) return nullptr;
  return __real_fopen(path, mode);
}
FILE *__wrap_fopen64(const char *path, const char *mode) {
  if (writes(mode) && !allowed(path, "fopen")) return nullptr;
  return __real_fopen64(path, mode);
}
int __wrap_open(const char *path, int flags, ...) { KIT_FUZZ_OPEN(__real_open); }
int __wrap_open64(const char *path, int flags, ...) { KIT_FUZZ_OPEN(__real_open64); }
int __wrap_mkdir(const char *path, mode_t mode) {
  return allowed(path, "mkdir") ? __real_mkdir(path, mode) : -1;
}
int __wrap_rename(const char *from, const char *to) {
  return allowed(from, "rename") && allowed(to, "rename") ? __real_rename(from, to) : -1;
}
int __wrap_unlink(const char *path) { return allowed(path, "unlink") ? __real_unlink(path) : -1; }
int __wrap_remove(const char *path) { return allowed(path, "remove") ? __real_remove(path) : -1; }
int __wrap_rmdir(const char *path) { return allowed(path, "rmdir") ? __real_rmdir(path) : -1; }
}
