// The structure file as a container: the writer entry points and levels, the
// collection walk that finds symbols and property sections before anything is
// written, the header and index (written twice in the binary form: placeholders
// first, offsets and lengths at the end), the symbols section and the end.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "iqxs.h"

namespace {

// The header fields start at byte 10, after the six characters "QX-QXS" and the four-character
// version.
enum { SYMBOL_BUCKETS = 1021, HEADER_OFFSET = 10 };

// Low byte first, cut to the given width: 0x1234 in 2 bytes becomes 34 12, and higher bits are
// dropped.
void appendLittle(std::string &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes AC
// 02. The loop tests at its end so that 0 still yields one byte.
void appendVarint(std::string &out, uint64_t value) {
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    out += static_cast<char>(value ? byte | 0x80 : byte);
  } while (value);
}

int writeAll(kvfQxsWriter *writer, const std::string &bytes) {
  return kfuFileWriteArray(writer->file, static_cast<int64_t>(bytes.size()), 1, bytes.data());
}

// Null matches only null, which keeps the unnamed main section apart from a section whose name is
// an empty string.
bool sameName(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// Sections keep the order in which their names are first met, and kvfQxsFilePrepare copies that
// order into the index. The pointer is stored without copying the text, so the name has to stay
// alive until the index has been written for the last time.
void addPropertySection(kvfQxsWriter *writer, const char *name) {
  for (int i = 0; i < writer->propertyNameCount; ++i)
    if (sameName(writer->propertyNames[i], name)) return;
  if (writer->propertyNameCount == writer->propertyNameSize) {
    writer->propertyNameSize += 16;
    writer->propertyNames = static_cast<const char **>(
        kpgRealloc(writer->propertyNames, writer->propertyNameSize * sizeof(const char *)));
  }
  writer->propertyNames[writer->propertyNameCount++] = name;
}

// The writer slot of the last appearance of the list: a mark that is not null,
// so that a set slot always means "in the list".
char listEnd;

// The source registrations of a component (step 6 of the walk): true when the
// main properties section is needed for them.
bool collectSource(kvfQxsWriter *writer, kvfAssembly *component) {
  kvfSource *source = component->source;
  // An attribute called Source_file_name on the component takes precedence: the registered source
  // is then ignored altogether, part and form included.
  if (source && source->path && *source->path &&
      !kpgAttributeListFind(&component->attributes, "Source_file_name")) {
    kvfQxsSymbolAdd(writer, "Source_file_name");
    // Only the base name of the path becomes a symbol; the directories are left out.
    kvfQxsSymbolAddSystem(writer, kpgFileNameGetBase(iqxsPropertyValue(source->path).c_str()));
    if (source->part) {
      kvfQxsSymbolAdd(writer, "Source_part_name");
      kvfQxsSymbolAddSystem(writer, iqxsPropertyValue(source->part).c_str());
    }
    if (source->form) {
      kvfQxsSymbolAdd(writer, "Source_form_name");
      kvfQxsSymbolAddSystem(writer, iqxsPropertyValue(source->form).c_str());
    }
    return true;
  }
  // Reached when there is no usable source path or the attribute replaces it. Only the top
  // component still asks for the main section here, and only if it has no Adapter_name attribute
  // of its own.
  return component == writer->output->topComponent &&
         !kpgAttributeListFind(&component->attributes, "Adapter_name");
}

void collectGroups(kvfQxsWriter *writer, const kvfAssembly *node) {
  for (kvfPropertyGroup *group = node->propertyGroups; group; group = group->next)
    kvfQxsAttributeListCollect(writer, &group->properties, group->name);
}

// The appearances of a component's own overrides and default appearance, with
// the names and paths of its instance overrides.
void collectAppearances(kvfQxsWriter *writer, const kvfAssembly *component) {
  // The level limits decide what enters the appearance table: instance overrides from level 5, the
  // default appearance from level 6.
  if (writer->level >= 5)
    for (const kvfInstanceAppearanceOverride *e = component->instanceOverrides; e; e = e->next) {
      kvfQxsAppearanceAdd(writer, e->appearance);
      kvfQxsSymbolAdd(writer, e->name);
      for (int i = 0; i < e->count; ++i) kvfQxsSymbolAdd(writer, e->paths[i]);
    }
  if (writer->level >= 6) kvfQxsAppearanceAdd(writer, component->defaultAppearance);
}

// What a child brings: its appearance override, an instance's attributes and
// property groups, and its face appearance overrides.
void collectChild(kvfQxsWriter *writer, const kvfAssembly *child) {
  // This is the same condition that describeInstance uses to set its override member. The two must
  // stay in step, because an appearance that was not listed here gets no table index.
  if (child->appearanceOverride && !(child->overrideFlags & 0x4))
    kvfQxsAppearanceAdd(writer, child->appearanceOverride);
  // A child that is not an instance has its attributes and groups collected by its own
  // kvfQxsComponentCollect call, so only instances are handled here.
  if (iqxsIsInstance(child)) {
    kvfQxsAttributeListCollect(writer, &child->attributes, nullptr);
    collectGroups(writer, child);
  }
  if (writer->level >= 8)
    for (const kvfFaceAppearanceOverride *e = child->faceOverrides; e; e = e->next)
      kvfQxsAppearanceAdd(writer, e->appearance);
}

// The UTF-8 form of a section's name, empty when it has none.
std::string sectionName(const kvfQxsSection &section) {
  if (!section.name) return std::string();
  const char *utf8 = kpgStringKapiToUTF8Temp(section.name);
  return utf8 ? utf8 : "";
}

// Index entries of the binary form; lengths null writes the placeholders.
std::string indexEntries(const kvfQxsWriter *writer, const uint32_t *offsets) {
  // An entry takes one byte for the type, one for the flag, the name with its length varint, and 4
  // bytes for the section length; an unnamed section takes 7. Only the value of the last field
  // differs between the two passes, so the final entries cover the placeholders exactly. A field
  // whose width depended on the offsets would overrun the first section.
  std::string out;
  for (int i = 0; i < writer->sectionCount; ++i) {
    const kvfQxsSection &section = writer->sections[i];
    out += static_cast<char>(section.type);
    out += static_cast<char>(section.flag);
    std::string name = sectionName(section);
    appendVarint(out, name.size());
    out += name;
    // A section runs up to the start of the next one. For the last section the next start is the
    // end of the file, kept in the extra element of the offsets array.
    appendLittle(out, offsets ? offsets[i + 1] - offsets[i] : 0, 4);
  }
  return out;
}

// The eight bytes are the offset of the first section, the section count in two bytes, and two
// zero bytes. The width is fixed so that rewriteIndex can write the fields again in place.
std::string headerFields(uint32_t firstOffset, int count) {
  std::string out;
  appendLittle(out, firstOffset, 4);
  appendLittle(out, static_cast<uint64_t>(count), 2);
  appendLittle(out, 0, 2);
  return out;
}

// No section offset is known yet, so zeros hold the places until rewriteIndex fills them in.
int openBinary(kvfQxsWriter *writer) {
  std::string head = std::string("QX-QXS") + kvfQxsVersion(writer->level);
  head += headerFields(0, 0);
  head += indexEntries(writer, nullptr);
  return writeAll(writer, head);
}

int openXml(kvfQxsWriter *writer) {
  kfuFile *f = writer->file;
  if (kfuFilePrintf(f, "<QX_FILE type=\"QXS\" version=\"%s\">\n<section_index>\n",
                    kvfQxsVersion(writer->level)) < 0)
    return -1;
  for (int i = 0; i < writer->sectionCount; ++i) {
    const kvfQxsSection &section = writer->sections[i];
    writer->xmlAttributesSeen = 0;
    if (kfuFilePrintf(f, "  <internal_section type=\"%d\"", section.type) < 0) return -1;
    if (section.name && kvfQxsXmlAttributeWrite(writer, KVF_QXS_A_DESCRIPTION, section.name) < 0)
      return -1;
    if (kfuFileWriteString(f, "/>\n") < 0) return -1;
  }
  return kfuFileWriteString(f, "</section_index>\n");
}

// Binary end: offsets and lengths over the placeholders of the index.
int rewriteIndex(kvfQxsWriter *writer) {
  int64_t end = 0;
  // Writing resumes right after the version, and the position received in end serves as the end of
  // the last section. Offsets are stored in 32 bits, so a larger file is refused rather than cut
  // short.
  if (kfuFileWriteReopen(writer->file, 0, HEADER_OFFSET, &end) < 0 || end > UINT32_MAX ||
      writeAll(writer, headerFields(writer->offsets[0], writer->sectionCount)) < 0) {
    kpgError(KVF_QXS_ERROR_HEADER, 1, "Failed to rewrite ed2 header\n");
    return kpgError(1, 1, "Failed to rewrite index of [%s]\n", writer->path);
  }
  // This has to be stored before indexEntries runs, which subtracts neighbouring offsets to get
  // the lengths.
  writer->offsets[writer->sectionCount] = static_cast<uint32_t>(end);
  // The entries go directly behind the eight header bytes just written, as in openBinary.
  if (writeAll(writer, indexEntries(writer, writer->offsets)) < 0)
    return kpgError(1, 1, "Failed to rewrite index of [%s]\n", writer->path);
  return 0;
}

} // namespace

// Levels 2 and 3 share a version, as do 4 and 5; level 7 takes element 5, "0303". The null for any
// other level doubles as the range check in kvfQxsFileWrite.
const char *kvfQxsVersion(int level) {
  static const char *const versions[] = {"0202", "0202", "0301", "0301",
                                         "0302", "0303", "0304", "0305"};
  return level >= 2 && level <= 9 ? versions[level - 2] : nullptr;
}

// ---- writer state --------------------------------------------------------------------

void kvfQxsWriterInit(kvfQxsWriter *writer, kvfFile *file, int level) {
  // Clearing everything first lets kvfQxsWriterFree run on a writer that never got past this
  // function. The path may come out null, which the caller checks.
  std::memset(writer, 0, sizeof *writer);
  writer->output = file;
  writer->level = level;
  writer->xml = (file->outputFlags & KVF_OUTPUT_ASCII_ED) != 0;
  writer->openComponent = writer->openInstance = -1;
  writer->useAttributeGroups = ikvfInt(file, "useAttributeGroups", 1);
  writer->path = kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir,
                                               file->baseName, "qxs");
}

// Frees memory only; the open files are closed by kvfQxsFileEnd. The names held by sections and
// propertyNames are borrowed, so just the arrays themselves are released.
void kvfQxsWriterFree(kvfQxsWriter *writer) {
  if (writer->symbolTable) kpgHashTableFreeWithKeys(writer->symbolTable);
  for (uint32_t i = 0; i < writer->symbolCount; ++i) std::free(writer->symbols[i]);
  std::free(writer->symbols);
  std::free(writer->sections);
  std::free(writer->offsets);
  std::free(writer->propertyNames);
  std::free(writer->path);
  writer->symbolTable = nullptr;
  writer->symbols = nullptr;
  writer->sections = nullptr;
  writer->offsets = nullptr;
  writer->propertyNames = nullptr;
  writer->path = nullptr;
}

// ---- the whole file ------------------------------------------------------------------

int kvfQxsFileWrite(kvfFile *file, int level) {
  // A null file or an unsupported level returns 0 without reporting an error.
  if (!file || !kvfQxsVersion(level)) return 0;
  kvfQxsWriter writer;
  kvfQxsWriterInit(&writer, file, level);
  if (!writer.path) {
    kvfQxsWriterFree(&writer);
    return IKVF_FAIL(KVF_QXS_ERROR_OPEN, "Failed to open [%s] for writing\n", "<NULL>");
  }
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing QXS file to [%s]\n", writer.path);
  // Collection comes first because the index, written at the head of the file, needs the number
  // and names of all sections.
  int result = kvfQxsFilePrepare(&writer);
  if (result > 0) {
    result = kvfQxsFileOpen(&writer);
    if (result > 0) {
      // A failed symbols section leaves codes in the structure that refer to
      // nothing: the file is written on but reported as failed.
      int symbols = writer.sections[0].type == KVF_QXS_SYMBOLS ? kvfQxsSymbolsWrite(&writer) : 1;
      result = kvfQxsStructureWrite(&writer);
      // The properties sections start wherever currentSection stands after the structure, and the
      // loop ends at the first one that fails.
      for (int i = writer.currentSection; result > 0 && i < writer.sectionCount; ++i)
        result = kvfQxsPropertiesWrite(&writer, i);
      if (symbols <= 0 && result > 0) result = 0;
    }
    // Runs even when opening or a section failed, since this is where the files get closed.
    result = kvfQxsFileEnd(&writer, result);
    if (result > 0) IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing complete\n");
  }
  kvfQxsWriterFree(&writer);
  return result;
}

// The level is not the number in the name: V2 is level 2, V2a is 3, V3 is 4, and so on up to V3e
// at 9.
int kvfQxsV2Write(kvfFile *file) { return kvfQxsFileWrite(file, 2); }
int kvfQxsV2aWrite(kvfFile *file) { return kvfQxsFileWrite(file, 3); }
int kvfQxsV3Write(kvfFile *file) { return kvfQxsFileWrite(file, 4); }
int kvfQxsV3aWrite(kvfFile *file) { return kvfQxsFileWrite(file, 5); }
int kvfQxsV3bWrite(kvfFile *file) { return kvfQxsFileWrite(file, 6); }
int kvfQxsV3cWrite(kvfFile *file) { return kvfQxsFileWrite(file, 7); }
int kvfQxsV3dWrite(kvfFile *file) { return kvfQxsFileWrite(file, 8); }
int kvfQxsV3eWrite(kvfFile *file) { return kvfQxsFileWrite(file, 9); }

// ---- collection walk -----------------------------------------------------------------

int kvfQxsFilePrepare(kvfQxsWriter *writer) {
  kvfFile *file = writer->output;
  if (!writer->xml)
    writer->symbolTable = kpgHashTableCreate(SYMBOL_BUCKETS, kpgHashString, kpgHashCompareString);
  // An earlier write leaves numbers in the slots. kvfQxsAppearanceAdd takes any set slot as
  // already listed, so without this reset those appearances would be missing from the new table.
  if (file->appearances)
    for (kappAppearance *a = file->appearances->appearanceFirst; a; a = a->next)
      a->writerSlot = nullptr;
  writer->appearances = nullptr;
  writer->appearancesNumbered = 0;
  for (kvfAssembly *library = file->libraryFirst; library; library = library->next) {
    int result = kvfQxsComponentCollect(writer, library);
    if (result <= 0) return result;
  }
  // The symbols section exists only when there are symbols, and its presence shifts the others by
  // one. With symbols and two property names there are four sections: symbols at 0, structure at
  // 1, properties at 2 and 3.
  int symbols = writer->symbolCount > 0 ? 1 : 0;
  writer->sectionCount = symbols + 1 + writer->propertyNameCount;
  writer->sections =
      static_cast<kvfQxsSection *>(kpgCalloc(writer->sectionCount, sizeof(kvfQxsSection)));
  // One element more than there are sections, for the end offset that closes the last one.
  writer->offsets = static_cast<uint32_t *>(kpgCalloc(writer->sectionCount + 1, sizeof(uint32_t)));
  uint8_t flag = writer->xml ? 0 : 1;
  if (symbols) writer->sections[0] = {KVF_QXS_SYMBOLS, flag, nullptr};
  writer->sections[symbols] = {KVF_QXS_STRUCTURE, flag, nullptr};
  for (int i = 0; i < writer->propertyNameCount; ++i)
    writer->sections[symbols + 1 + i] = {KVF_QXS_PROPERTIES, flag, writer->propertyNames[i]};
  writer->currentSection = 0;
  writer->reserved = 0;
  return 1;
}

// Works depth first, children before the component itself. A result of 0 or less stops the whole
// walk, and kvfQxsFilePrepare passes it on before any file is opened.
int kvfQxsComponentCollect(kvfQxsWriter *writer, kvfAssembly *component) {
  for (kvfAssembly *child = component->firstChild; child; child = child->next) {
    // Instances are not descended into, and children with key frames are left out of the walk
    // entirely.
    if (iqxsIsInstance(child) || child->keyFrames) continue;
    int result = kvfQxsComponentCollect(writer, child);
    if (result <= 0) return result;
  }
  // A library node contributes nothing of its own; only the components below it are collected.
  if (component->flags & KVF_ASSEMBLY_LIBRARY) return 1;
  if (!component->name)
    return IKVF_FAIL(KVF_QXS_ERROR_NAMELESS, "Cannot save nameless component\n");
  kvfQxsSymbolAdd(writer, component->name);
  kvfQxsAttributeListCollect(writer, &component->attributes, nullptr);
  // The null name stands for the main properties section.
  if (collectSource(writer, component)) addPropertySection(writer, nullptr);
  collectGroups(writer, component);
  collectAppearances(writer, component);
  // What belongs to the placing of a child is collected with the parent.
  for (kvfAssembly *child = component->firstChild; child; child = child->next)
    if (!child->keyFrames) collectChild(writer, child);
  return 1;
}

void kvfQxsAttributeListCollect(kvfQxsWriter *writer, const kpgAttributeList *list,
                                const char *groupName) {
  bool any = false;
  for (int i = 0; list && i < list->count; ++i) {
    const kpgAttribute *attribute = list->attributes[i];
    const char *name = attribute->key ? attribute->key->name : nullptr;
    // Attributes without a name or without values leave no symbols and do not cause a section to
    // be created.
    if (!name || !*name || attribute->count < 1) continue;
    kvfQxsSymbolAdd(writer, name);
    // Only the last value of an attribute counts: with three values, the third becomes the symbol.
    kvfQxsSymbolAdd(writer, iqxsPropertyValue(attribute->values[attribute->count - 1]).c_str());
    any = true;
  }
  // With attribute groups switched off, grouped properties fall into the main section as well.
  if (any) addPropertySection(writer, writer->useAttributeGroups ? groupName : nullptr);
}

void kvfQxsAppearanceAdd(kvfQxsWriter *writer, kappAppearance *appearance) {
  // The built-in wireframe appearance belongs to no file and is never listed.
  if (!appearance || appearance == &kappWireframe || appearance->writerSlot) return;
  // The new appearance goes to the head and its slot links to the previous head. Adding A, B and C
  // gives C, B, A, so the last one added gets table index 0. The first one added points to listEnd
  // instead of null, because a null slot would let it be added twice.
  appearance->writerSlot = writer->appearances ? static_cast<void *>(writer->appearances)
                                               : static_cast<void *>(&listEnd);
  writer->appearances = appearance;
}

// Valid only while the slots are links, that is until iqxsAppearanceTableWrite has numbered them.
kappAppearance *kvfQxsAppearanceNext(const kappAppearance *appearance) {
  void *slot = appearance->writerSlot;
  return slot == &listEnd ? nullptr : static_cast<kappAppearance *>(slot);
}

// Before numbering, a slot holds a pointer and would give a meaningless number, so -1 is returned,
// as for an appearance that is not listed. A slot of 1 gives index 0.
int kvfQxsAppearanceIndex(const kvfQxsWriter *writer, const kappAppearance *appearance) {
  if (!writer->appearancesNumbered || !appearance || !appearance->writerSlot) return -1;
  return static_cast<int>(reinterpret_cast<uintptr_t>(appearance->writerSlot)) - 1;
}

// ---- header, sections and end --------------------------------------------------------

int kvfQxsFileOpen(kvfQxsWriter *writer) {
  uint32_t flags = writer->xml ? KFU_TEXT | KFU_C_LOCALE : 0;
  writer->file = kfuFileOpenWrite(writer->path, flags);
  if (!writer->file)
    return IKVF_FAIL(KVF_QXS_ERROR_OPEN, "Failed to open [%s] for writing\n", writer->path);
  int written = writer->xml ? openXml(writer) : openBinary(writer);
  if (written < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_INDEX, "Failed to write index of [%s]\n", writer->path);
  return 1;
}

// Records where the current section begins but does not move on to the next; the section's writer
// advances currentSection once it is done, as kvfQxsSymbolsWrite does. The XML form has no
// offsets, so nothing happens there.
int kvfQxsSectionStart(kvfQxsWriter *writer) {
  if (writer->xml) return 0;
  if (writer->currentSection >= writer->sectionCount) return -1;
  int64_t start = 0;
  if (kfuFileWriteReopen(writer->file, KFU_COMPRESSED, -1, &start) < 0 || start > UINT32_MAX)
    return -1;
  writer->offsets[writer->currentSection] = static_cast<uint32_t>(start);
  return 0;
}

int kvfQxsSymbolsWrite(kvfQxsWriter *writer) {
  if (writer->xml) return 1;
  if (kvfQxsSectionStart(writer) < 0)
    return IKVF_FAIL(1, "Failed to start writing of [%s] symbol section\n", writer->path);
  // The size is stated before the data, so symbolBytes has to agree with what the loop below
  // writes for the symbols.
  uint32_t size =
      static_cast<uint32_t>(kvfQxsVarintSize(writer->symbolCount)) + writer->symbolBytes;
  if (kvfQxsRecordBegin(writer, KVF_QXS_SECTION_SYMBOLS, 0, 0, size) < 0 ||
      kvfQxsVarintWrite(writer, KVF_QXS_A_COUNT, writer->symbolCount) < 0)
    return IKVF_FAIL(1, "Failed to write start of [%s] symbols section\n", writer->path);
  // Each symbol is its length followed by its bytes, with no terminating zero. The order is that
  // of the symbols array.
  for (uint32_t i = 0; i < writer->symbolCount; ++i) {
    const char *text = writer->symbols[i]->text;
    size_t length = std::strlen(text);
    if (kvfQxsVarintWrite(writer, KVF_QXS_A_COUNT, length) < 0 ||
        kfuFileWriteArray(writer->file, static_cast<int64_t>(length), 1, text) < 0)
      return IKVF_FAIL(1, "Failed to write string in [%s] symbol section\n", writer->path);
  }
  ++writer->currentSection;
  return 1;
}

int kvfQxsFileEnd(kvfQxsWriter *writer, int result) {
  // After an earlier failure the closing tag and the final index are skipped, so a binary file
  // keeps its zero placeholders.
  if (result > 0) {
    int ended = writer->xml ? kfuFileWriteString(writer->file, "</QX_FILE>\n") : 0;
    if (ended < 0) {
      result = IKVF_FAIL(1, "Failed to rewrite index of [%s]\n", writer->path);
    } else if (!writer->xml && rewriteIndex(writer) < 0) {
      result = 0;
    }
  }
  if (writer->file) {
    // The close flushes the last bytes: a file that did not reach the disk whole
    // is a failed write.
    if (kfuFileClose(writer->file) != 0 && result > 0)
      result = IKVF_FAIL(1, "Failed to rewrite index of [%s]\n", writer->path);
    writer->file = nullptr;
  }
  if (writer->sideFile) {
    kfuFileClose(writer->sideFile);
    writer->sideFile = nullptr;
  }
  return result;
}
