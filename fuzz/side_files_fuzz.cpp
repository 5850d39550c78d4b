// Job side files: the input is read as an attribute file, a component filter
// file, an update file (texture and reference updates) and a file list, each
// applied to a small structure (a top component with children, one of them
// an instance of a library node). Counts of the file size no array past its
// slots; nothing is written anywhere.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kvcon.h"
#include "kvf.h"

namespace {

kvfAssembly *node(kvfAssembly *parent, const char *id) {
  kvfAssembly *child = kvfAssemblyCreate();
  kvfAssemblySetId(child, id);
  kvfAssemblyAddChild(parent, child);
  return child;
}

kvfFile *structure() {
  kvfFile *file = kvfFileAlloc();
  file->root = kvfAssemblyCreate();
  file->root->owner = file;
  kvfAssembly *top = node(file->root, "top");
  file->topComponent = top;
  top->shapeFileName = kpgStrdup("top.ol");
  node(node(top, "A"), "A1");
  kvfAssembly *instance = node(top, "I");
  kvfAssembly *library = kvfAssemblyCreate();
  file->libraryFirst = library;
  node(library, "L1");
  instance->instance = library;
  kvfFileAddSource(file, KVF_SOURCE_OWN_JOB, "/models/part.prt", nullptr, nullptr, nullptr,
                   nullptr);
  return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::scratch();
  kvconInit("kvfuzz", nullptr, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string xml = fuzz::input("side.xml", data, size);
  fuzz::Sandbox guard(fuzz::path("none"), true);
  kvfFile *file = structure();
  kvconXmlAddAttributes(file, xml.c_str());
  kvconXmlFilterComp(file, xml.c_str());
  kvconXmlReadUpdateXMLFile(file, xml.c_str());
  kvfFileFree(file);
  int count = 0;
  char **list = nullptr;
  kvconXmlReadFileList(&count, &list, xml.c_str());
  kpgStringArrayFree(count, list);
  return 0;
}
