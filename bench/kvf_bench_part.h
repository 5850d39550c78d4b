// A benchmark's part: an output-file object made from a recipe in a scratch
// directory of the system's temporary directory (output into its "out"), with
// one library part whose shape file is "part.???" and an empty shape.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kpg.h"
#include "kvf.h"

struct KvfBenchPart {
  std::string dir;
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;
};

// `program` names the program (lower case), the recipe and the directory.
inline bool kvfBenchPartOpen(KvfBenchPart &p, const std::string &program) {
  p.dir = (std::filesystem::temp_directory_path() / (program + "_dir")).string();
  std::filesystem::create_directories(p.dir);
  std::ofstream(p.dir + "/" + program + ".qxr")
      << "file=" << program << "-qxr\nver=5\nadapter/outPath=" << p.dir << "/out\n";
  std::ofstream(p.dir + "/part.CATPart") << "";
  kpgProgramSetName(program.c_str());
  std::string variable = "QXLENS_";
  for (char c : program) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  setenv((variable + "_RECIPE").c_str(), p.dir.c_str(), 1);
  p.file = kvfFileInit(nullptr, (p.dir + "/part.CATPart").c_str(), nullptr, nullptr, nullptr,
                       nullptr, nullptr);
  if (!p.file) return false;
  p.node = kvfAssemblyCreate();
  kvfAssemblySetName(p.node, "part");
  kvfFileAddLibrary(p.file, p.node);
  kvfAssemblySetShapeFileName(p.node, "part.???");
  kvfAssemblyCreateShape(p.node);
  return true;
}
