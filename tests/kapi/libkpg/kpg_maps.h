// The process's memory mappings, as the system lists them, for tests of
// where memory comes from and what the system was asked of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace kpgtest {

struct Mapping {
  uintptr_t from = 0, end = 0;
  std::string name;     // "[heap]", a file, or empty
  bool advised = false; // asked for large pages
};

inline std::vector<Mapping> mappings() {
  std::vector<Mapping> all;
  FILE *f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return all;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long from, end;
    char name[4096] = "";
    // A mapping's first line starts with its range; its fields' lines
    // with a name and a colon.
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %4095s", &from, &end, name) >= 2) {
      all.push_back({uintptr_t(from), uintptr_t(end), name, false});
    } else if (!all.empty() && std::strncmp(line, "VmFlags:", 8) == 0) {
      std::istringstream flags(line + 8);
      for (std::string flag; flags >> flag;) all.back().advised |= flag == "hg";
    }
  }
  std::fclose(f);
  return all;
}

// The mappings of the program's heap that carry the advice.
inline int advisedHeapMappings() {
  int count = 0;
  for (const Mapping &m : mappings()) count += m.advised && m.name == "[heap]";
  return count;
}

} // namespace kpgtest
