// The converter as the shape-file targets run it: registered under the
// target's program name, its recipe in the scratch directory with the output
// under out/, and a fresh output-file object of a part model per input.
#pragma once

#include <cctype>
#include <string>

#include "fuzz_common.h"
#include "kvcon.h"
#include "kvf.h"

namespace fuzz {

inline std::string outRoot() { return path("out"); }

// `name` must outlive the process (a literal): the kit keeps the pointer.
// `keys` are further recipe lines, each ending in a newline.
inline void converterSetUp(const char *name, const std::string &keys) {
  kpgProgramSetName(name);
  kvconRegister();
  std::string variable = "QXLENS_";
  for (const char *c = name; *c; ++c)
    variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  setenv((variable + "_RECIPE").c_str(), scratch().c_str(), 1);
  kvconSetRunMode(1);
  write(std::string(name) + ".qxr",
        "file=" + std::string(name) + "-qxr\nver=5\nadapter/outPath=" + outRoot() + "\n" + keys);
}

inline kvfFile *converterFile() {
  std::string source = path("model.CATPart");
  return kvfFileInit(nullptr, source.c_str(), nullptr, nullptr, nullptr, nullptr,
                     outRoot().c_str());
}

// The shape file at `path` read into a fresh assembly, or null when it does
// not read; the caller frees what it gets.
inline kvfAssembly *shapeLoad(kvfFile *file, const std::string &path) {
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "fuzz");
  if (kvfShapeFileLoad(file, a, path.c_str()) == 1) return a;
  kvfAssemblyFree(a);
  return nullptr;
}

} // namespace fuzz
