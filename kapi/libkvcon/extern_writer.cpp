// The external writer library: an extra output format written by a library
// loaded at run time, once per process, and initialised for every output-file
// object that asks for the format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ikvcon.h"
#include "kpg.h"
#include "krcp.h"
#include "kso.h"
#include "kvf.h"

namespace {

// Keeps at most one external writer library bound in the shared "writer" record and hands out its
// entry points. kvconExternWriterLoad reuses that library when the format matches; otherwise it
// drops the old one, settles a path, binds three symbols and records the format. Either way it
// then calls the library's initialize for the given object, so callers repeat the load for each
// object. The entry-point getters read the same record and return null until a load has succeeded.
struct ExternWriter {
  ksoFile *library = nullptr;
  char *format = nullptr;
  kvconExternInitialize initialize = nullptr;
  kvconShapeWrite shapeWrite = nullptr;
  kvconStructureWrite structureWrite = nullptr;
  // A text of the program: the frame purges interned texts after each job,
  // and the extension outlives the job that loaded the writer.
  const char *extension = nullptr;
};

ExternWriter writer;

// Only the first four characters count, so a longer format that starts with "gltf" is handled as
// glTF too.
bool isGltf(const char *format) { return kpgStrnicmp(format, "gltf", 4) == 0; }

void forgetEntries() {
  writer.initialize = nullptr;
  writer.shapeWrite = nullptr;
  writer.structureWrite = nullptr;
}

// The entry points lie inside the library, so they are cleared together with it. Format and
// extension are left to the caller.
void closeLibrary() {
  if (writer.library) ksoFileClose(writer.library);
  writer.library = nullptr;
  forgetEntries();
}

// The library of a format: the recipe's "externalWriterDll", or the default
// glTF writer of the installation; empty after the message.
std::string libraryPath(kvfFile *file, const char *format) {
  const char *configured =
      file->recipe ? krcpNodeGetString(file->recipe->adapterNode, "externalWriterDll", nullptr)
                   : nullptr;
  // A configured path wins for every format, glTF included; any other format depends on this
  // recipe entry.
  if (configured && *configured) return configured;
  if (!isGltf(format)) {
    kpgError(1, 1, "Unsupported external writer format [%s]\n", format);
    return std::string();
  }
  char name[64];
  std::snprintf(name, sizeof name, "libqxgltfwriter%s%s", "_vs16", ".dll");
  char *root = kpgDirectoryGetRoot();
  char *path = kpgFileNameCreateInSubDir(root ? root : "", "x86e_win64", "obj", name, nullptr);
  // The bare library name stands in when no full path could be built. The text is copied here,
  // before both buffers are freed.
  std::string result = path ? path : name;
  std::free(path);
  std::free(root);
  return result;
}

int bindLibrary(const std::string &path) {
  ksoLibraryRegister();
  writer.library = ksoFileOpen(path.c_str(), 0);
  if (!writer.library)
    return kpgError(13028, 1, "Failed to load External Writer DLL \"%s\"\n", path.c_str()), -1;
  writer.initialize = reinterpret_cast<kvconExternInitialize>(
      ksoFileGetSymbolAddress(writer.library, "ExternWriter_Initialize"));
  writer.shapeWrite = reinterpret_cast<kvconShapeWrite>(
      ksoFileGetSymbolAddress(writer.library, "ExternWriter_ShapeWrite"));
  writer.structureWrite = reinterpret_cast<kvconStructureWrite>(
      ksoFileGetSymbolAddress(writer.library, "ExternWriter_StructureWrite"));
  // All three symbols or none: a library that lacks one is closed again, so no half-bound writer
  // is left behind.
  if (writer.initialize && writer.shapeWrite && writer.structureWrite) return 0;
  kpgError(13029, 1, "External Writer interface is missing in dll \"%s\"\n", path.c_str());
  closeLibrary();
  return -1;
}

} // namespace

int kvconExternWriterLoad(kvfFile *file, const char *format) {
  if (!format || !file) {
    kpgError(1, 1, "Invalid Argument for External Writer[%lx][%lx]",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(format)),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(file)));
    return -1;
  }
  if (writer.format && writer.initialize) {
    if (kpgStricmp(writer.format, format) == 0) {
      // The library gets the stored copy of the format, which outlives the caller's text.
      writer.initialize(file, writer.format, nullptr, nullptr);
      return 1;
    }
    // Another format: its own library, which may be another file.
    std::free(writer.format);
    writer.format = nullptr;
    closeLibrary();
  }
  forgetEntries();
  std::string path = libraryPath(file, format);
  if (path.empty()) return -1;
  if (!kpgFileExists(path.c_str())) {
    kpgWarning(1, "Failed to locate external writer [%s]\n", path.c_str());
    return -1;
  }
  if (bindLibrary(path) < 0) return -1;
  writer.extension = nullptr;
  if (isGltf(format)) {
    int glb = file->recipe ? krcpNodeGetInt(file->recipe->adapterNode, "gltfOutputGlb", 0) : 0;
    writer.extension = glb ? ".glb" : ".gltf";
  }
  // Recorded only after binding succeeded, so a failed load leaves the format null and the next
  // call starts afresh.
  writer.format = kpgStrdup(format);
  writer.initialize(file, writer.format, nullptr, nullptr);
  return 1;
}

kvconExternInitialize kvconExternWriterGetInitialize(void) { return writer.initialize; }
kvconShapeWrite kvconExternWriterGetShapeWrite(void) { return writer.shapeWrite; }
kvconStructureWrite kvconExternWriterGetStructureWrite(void) { return writer.structureWrite; }
const char *kvconExternWriterGetExtension(void) { return writer.extension; }
const char *kvconExternWriterGetFormat(void) { return writer.format; }

// Passes on two caller pointers where the load passes nulls, and returns what the library returns;
// null when no writer is bound.
void *kvconExternWriterReinitialise(kvfFile *file, void *first, void *second) {
  if (!writer.initialize) return nullptr;
  return writer.initialize(file, writer.format, first, second);
}

// Entry points fetched earlier must not be called after this, as their library is closed.
void kvconExternWriterUnload(void) {
  closeLibrary();
  std::free(writer.format);
  writer.format = nullptr;
  writer.extension = nullptr;
}
