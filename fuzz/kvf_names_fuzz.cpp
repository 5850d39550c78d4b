// The output-file object's name builders fed hostile model and source names:
// the source path, output name, part and form of the job, a referenced source,
// an assembly and a texture, each a part of the input (parts cut at "@@@@"
// lines; the first byte picks the recipe's naming keys). Every name built must
// lie inside the output directory, every relative name must stay relative, and
// nothing may be written outside the output directory.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"
#include "kvf.h"

namespace {

std::string outRoot() { return fuzz::path("out"); }

bool climbs(const std::string &name) {
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

void checkPath(const char *name, const char *what) {
  if (!name) return;
  std::string n = name, root = outRoot() + "/";
  if (n.compare(0, root.size(), root) != 0 || climbs(n.substr(root.size())))
    fuzz::fail(std::string(what) + " outside the output directory: " + n);
}

void checkRelative(const char *name, const char *what) {
  if (!name) return;
  std::string n = name;
  if ((!n.empty() && (n[0] == '/' || n[0] == '\\')) || climbs(n))
    fuzz::fail(std::string(what) + " leaves the output directory: " + n);
}

// The main source's name and an own job's are paths in the output directory; a
// source converted inside the job has a name relative to it.
void checkSource(const kvfSource *s, const kvfFile *file) {
  if (!s) return;
  if (s != file->mainSource && (s->kind == KVF_SOURCE_IN_JOB || s->kind == KVF_SOURCE_OPTIONAL))
    checkRelative(s->outputName, "source name");
  else if (s->kind != KVF_SOURCE_OWN_PATH && s->kind != KVF_SOURCE_EXTERNAL)
    checkPath(s->outputName, "source output");
}

void writeRecipe(uint8_t keys) {
  static const char *const fixes[] = {nullptr, "x=.", "_=/", "a=b,c=d"};
  std::string text = "file=kvfuzz-qxr\nver=5\nadapter/outPath=" + outRoot() +
                     "\nadapter/rmext/r0=[.]CAT[A-Za-z]*$\n";
  const char *flags[] = {"edNameAddSource",        "edNameAddPartName", "edNameAddFormName",
                         "outPathAddSingleSource", "olNameAddAsmName",  "outPathAddOutName"};
  for (int i = 0; i < 6; ++i)
    if (keys & (1 << i)) text += std::string("adapter/") + flags[i] + "=1\n";
  if (const char *fix = fixes[keys >> 6]) text += std::string("adapter/fileNameFix=") + fix + "\n";
  text += "adapter/outputAssembly=1\nadapter/outputQxLens=1500\n";
  fuzz::write("kvfuzz.qxr", text);
}

const char *orNull(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kpgProgramSetName("kvfuzz");
  kvconRegister();
  setenv("QXLENS_KVFUZZ_RECIPE", fuzz::scratch().c_str(), 1);
  kvconSetRunMode(1);
  kvconSetServerKind(0);
  kvconSetAdapterFlags(0xF7);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  fuzz::quiet();
  writeRecipe(data[0]);
  kvconSetOrientation(data[1] % 3);
  kvconSetOutputFile(nullptr);
  std::vector<std::string> part = fuzz::parts(data + 2, size - 2, 7);
  fuzz::Sandbox guard(outRoot(), true);
  kvfFile *file = kvfFileInit(nullptr, orNull(part[0]), nullptr, orNull(part[2]), orNull(part[3]),
                              orNull(part[1]), nullptr);
  if (!file) return 0;
  checkSource(file->mainSource, file);
  checkPath(kvconGetOutputFile(), "announced output");
  checkSource(kvfFileAddSource(file, KVF_SOURCE_REFERENCE, orNull(part[5]), nullptr,
                               orNull(part[2]), orNull(part[3]), nullptr),
              file);
  checkSource(kvfFileAddSource(file, KVF_SOURCE_MISSING, orNull(part[5]), nullptr, nullptr, nullptr,
                               nullptr),
              file);
  checkSource(kvfFileAddSource(file, KVF_SOURCE_TEXTURE, orNull(part[6]), nullptr, nullptr, nullptr,
                               nullptr),
              file);
  kvfAssembly *assembly = kvfAssemblyCreate();
  kvfAssemblySetName(assembly, part[4].c_str());
  char *name = kvfFileShapeFileName(file, assembly, "ol");
  checkRelative(name, "shape file name");
  std::free(name);
  kvfAssemblyFree(assembly);
  name = kvfFileCreateCountedName(file, 1, "jpg");
  checkRelative(name, "counted name");
  std::free(name);
  name = kvfFileTextureOutputPath(file, orNull(part[6]), "tga");
  checkPath(name, "texture path");
  std::free(name);
  name = kvfFileMakeName(file, orNull(part[0]), orNull(part[2]), orNull(part[3]), nullptr,
                         file->outputDir);
  std::free(name);
  kvfFileFree(file);
  return 0;
}
