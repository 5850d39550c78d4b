// A stand-in of an external writer library, loaded by the conversion frame
// at run time for "outputExternFormat". It writes a small glTF 2.0 document
// per structure write, "<output directory>/<base name>.gltf" (or a ".glb"
// binary container when the recipe's "gltfOutputGlb" is set), naming each
// shape written, and appends one line per call to EXTERN_STANDIN_TRACE.
// It reads the output-file object through the kit's headers only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "krcp.h"
#include "kreg.h"
#include "kvf.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char format[64];
int shapes = 0;
bool binary = false;

void trace(const char *what, const char *detail) {
  const char *path = std::getenv("EXTERN_STANDIN_TRACE");
  if (!path) return;
  FILE *out = std::fopen(path, "a");
  if (!out) return;
  std::fprintf(out, "%s %s\n", what, detail ? detail : "-");
  std::fclose(out);
}

// A recipe key of the adapter section, as the kit's getters read it.
const char *adapterValue(kvfFile *file, const char *key) {
  if (!file->recipe || !file->recipe->adapterNode) return nullptr;
  const char *found = nullptr;
  for (kregValue *value = file->recipe->adapterNode->value; value; value = value->next)
    if (value->name && std::strcmp(value->name, key) == 0) found = value->text;
  return found;
}

void writeGlb(FILE *out, const char *json) {
  uint32_t length = static_cast<uint32_t>(std::strlen(json));
  uint32_t padded = (length + 3) & ~3u;
  uint32_t header[5] = {0x46546C67u, 2u, 12u + 8u + padded, padded, 0x4E4F534Au};
  std::fwrite(header, sizeof header, 1, out);
  std::fwrite(json, 1, length, out);
  for (uint32_t i = length; i < padded; i++) std::fputc(' ', out);
}

// Each load of the library shows in the trace.
__attribute__((constructor)) void announceLoad() { trace("loaded", nullptr); }

} // namespace

STANDIN_EXPORT void *ExternWriter_Initialize(kvfFile *file, const char *name, void *, void *) {
  std::snprintf(format, sizeof format, "%s", name ? name : "");
  const char *glb = adapterValue(file, "gltfOutputGlb");
  binary = glb && std::atoi(glb) != 0;
  shapes = 0;
  trace("initialize", format);
  return file;
}

STANDIN_EXPORT int ExternWriter_ShapeWrite(kvfFile *, kvfAssembly *assembly) {
  ++shapes;
  trace("shape", assembly && assembly->name ? assembly->name : "-");
  return 0;
}

STANDIN_EXPORT int ExternWriter_StructureWrite(kvfFile *file) {
  if (!file->outputDir || !file->baseName) return 0;
  char path[4096];
  const char *directory = file->outputDir;
  size_t length = std::strlen(directory);
  const char *separator = length > 0 && directory[length - 1] == '/' ? "" : "/";
  std::snprintf(path, sizeof path, "%s%s%s%s", directory, separator, file->baseName,
                binary ? ".glb" : ".gltf");
  char json[1024];
  std::snprintf(json, sizeof json,
                "{\"asset\":{\"version\":\"2.0\",\"generator\":\"extern writer stand-in (%s)\"},"
                "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"%s\"}]}",
                format, file->baseName);
  FILE *out = std::fopen(path, "wb");
  if (!out) return 0;
  if (binary)
    writeGlb(out, json);
  else
    std::fputs(json, out);
  trace("structure", path);
  return std::fclose(out) == 0 ? 1 : 0;
}
