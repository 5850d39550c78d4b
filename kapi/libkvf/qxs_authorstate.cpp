// Author-state references in the structure file: each reference becomes a
// record of its kind under the component (at level 2 the kinds of the first
// vocabulary go to a text side file instead), after its own XML file has been
// written. A failure is reported and the component goes on.
#include <cstdlib>
#include <cstring>
#include <string>

#include "iqxs.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kvf_as.h"

namespace {

// Record tag of each kind; -1 for a kind without a record.
int recordTag(int kind) {
  switch (kind) {
    case KVF_AS_GROUP:
    case KVF_AS_ALTERNATE_REP:
      return KVF_QXS_MODEL_ALTERNATE_REP;
    case KVF_AS_ADS:
    case KVF_AS_SEQUENCE:
      return KVF_QXS_MODEL_SEQUENCE;
    case KVF_AS_VIEW_STATE:
      return KVF_QXS_MODEL_VIEW_STATE;
    case KVF_AS_EXPLODE_STATE:
      return KVF_QXS_MODEL_EXPLODE_STATE;
    case KVF_AS_SECTION_CUT:
      return KVF_QXS_MODEL_SECTION_CUT;
    default:
      return -1;
  }
}

const char *utf8(const char *kit) { return kpgStringKapiToUTF8Temp(kit ? kit : ""); }

// Level 2: kinds 1 and 2 are lines of the "etb" side file.
int writeSideLine(kvfQxsWriter *writer, kvfAssembly *component, kvfAuthorStateRef *ref,
                  const std::string &name) {
  kvfFile *file = writer->output;
  if (!writer->sideFile) {
    char *path = kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir,
                                               file->baseName, "etb");
    writer->sideFile = path ? kfuFileOpenWrite(path, 0) : nullptr;
    if (!writer->sideFile) {
      kpgError(11090, 1, "Failed to open [%s] for writing\n", ikvfShow(path));
      std::free(path);
      return -1;
    }
    std::free(path);
  }
  bool model = ref->kind == KVF_AS_GROUP;
  std::string line = std::string("0<@@>") + (component->name ? utf8(component->name) : "root") +
                     "<@@>" + (model ? "model" : "ads") + "<@@><@@>" + utf8(name.c_str()) + "<@@>" +
                     kpgStringSystemToUTF8Temp(ref->fileName) + "<@@>" + (model ? "1" : "5") + "\n";
  return kfuFileWriteString(writer->sideFile, line.c_str()) < 0 ? -1 : 1;
}

// The default attribute: the first default state of the structure section.
bool takeDefault(kvfQxsWriter *writer, const kvfAuthorStateRef *ref, const std::string &name) {
  if (!ref->defaultState || writer->level < 6) return false;
  if (writer->defaultStateWritten) {
    kpgWarning(1,
               "Default state flag is already written so not writing default flag for combined "
               "state %s. \n",
               name.c_str());
    return false;
  }
  writer->defaultStateWritten = 1;
  return true;
}

int writeRecord(kvfQxsWriter *writer, kvfAuthorStateRef *ref, int tag, const std::string &name) {
  uint32_t flags = 0x01;
  uint32_t size =
      iqxsInlineSize(writer, name.c_str()) + kvfQxsStringSizeSystem(writer, ref->fileName, 0);
  if (ref->number) flags |= 0x02, size += iqxsVarintSize(ref->number);
  if (writer->level >= 6 && ref->id) flags |= 0x04, size += iqxsInlineSize(writer, ref->id);
  if (takeDefault(writer, ref, name)) flags |= 0x08;
  bool ok = kvfQxsRecordBegin(writer, tag, 0, flags, size) == 0 &&
            kvfQxsStringWrite(writer, KVF_QXS_A_NAME, name.c_str(), 0) == 0 &&
            kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, ref->fileName, 0) == 0 &&
            (!(flags & 0x02) || kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, ref->number) == 0) &&
            (!(flags & 0x04) || kvfQxsStringWrite(writer, KVF_QXS_A_ID, ref->id, 0) == 0) &&
            kvfQxsBooleanWrite(writer, KVF_QXS_A_DEFAULT, (flags & 0x08) != 0) == 0 &&
            kvfQxsRecordEnd(writer, tag, 0) == 0;
  return ok ? 1 : -1;
}

} // namespace

int kvfQxsAuthorStateWrite(kvfQxsWriter *writer, kvfAssembly *component, kvfAuthorStateRef *ref) {
  if (!ref->fileName && !ref->file) return 1;
  int tag = recordTag(ref->kind);
  if (tag < 0) {
    kpgError(11089, 1, "kvf Author State file type has not been set\n");
    return -1;
  }
  if (!ikvfAuthorStateRefFileName(writer->output, ref)) {
    kpgError(KVF_QXS_ERROR_COMPONENT_PART, 1, "Failed to write component [%s] author state\n",
             ikvfShow(component->name));
    return -1;
  }
  // The XML file's own failure is reported by its writer; the reference
  // still names it.
  if (ref->file) kvfQxaFileWrite(writer->output, component, ref);
  std::string name = ikvfAuthorStateRefName(ref);
  bool side = writer->level == 2 && (ref->kind == KVF_AS_GROUP || ref->kind == KVF_AS_ADS);
  int result =
      side ? writeSideLine(writer, component, ref, name) : writeRecord(writer, ref, tag, name);
  if (result < 0 && !side)
    kpgError(KVF_QXS_ERROR_COMPONENT_PART, 1, "Failed to write component [%s] author state\n",
             ikvfShow(component->name));
  return result;
}
