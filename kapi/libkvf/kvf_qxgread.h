// kvf_qxgread: the reader of the binary polygon file (".qxg") back into an
// assembly's shape. The file's layout is the writer's (kvf_qxg.h): a header
// with the section index, then the gzip-compressed tessellation section, a
// tree of tags (a uint16 word with the id, the widths of the size and flag
// fields and the mark that sub tags follow, ended by a tag of id 0).
//
// Every element reads its own data whole (in chunks, so a size the file does
// not hold costs no more than the file) and parses it from memory; what it
// does not take is "extra information", passed over with a warning. Counts,
// indices and references are checked against the data and the tables they
// refer to before anything is made of them.
//
// Result conventions: 0 success, -1 failure after a report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kapp.h"
#include "kfu.h"
#include "kgl.h"
#include "kot.h"
#include "kpg_msg.h"
#include "kvf.h"

enum {
  KOL_QXG_ERROR_OPEN = 11137,
  KOL_QXG_ERROR_SKIP_READ = 11174,
  KOL_QXG_ERROR_SKIP = 11175,
  KOL_QXG_ERROR_INDEX = 11176,
  KOL_QXG_ERROR_EXTRA = 11178,
  KOL_QXG_ERROR_EXTRA_OTHER = 11181,
  KOL_QXG_ERROR_DATA = 11180,
  KOL_QXG_ERROR_SECTION_TAG = 11189,
  KOL_QXG_ERROR_MAGIC = 11190,
  KOL_QXG_ERROR_NO_SECTION = 11191,
  KOL_QXG_ERROR_SUB_TAG = 11206,
  KOL_QXG_ERROR_SUB_TAG_OTHER = 11207,
};

enum { KOL_QXG_MAX_LISTS = 8 };

// The tag being read.
struct kolQxgTag {
  int id;
  uint64_t size; // bytes of own data
  uint64_t flags;
  bool sub;
  int64_t position; // where its own data starts
};

struct kolQxgList {
  std::vector<kotVertex *> vertices;
  int width;
  uint8_t format; // bit 0 normals, bit 1 colours
};

// A layer reference: kind 1 a layer, 2 a layer group.
struct kolQxgLayerRef {
  int kind = 0;
  uint32_t index = 0;
};

struct kolQxgSection {
  uint8_t type, flags;
  std::string name;
  int64_t start, size;
};

struct kolQxgReader {
  kfuFile *handle = nullptr;
  kvfFile *file = nullptr;
  kvfAssembly *assembly = nullptr;
  kvfShape *shape = nullptr;
  kotGroup *meshGroup = nullptr;
  const char *path = nullptr;
  std::vector<kolQxgSection> sections;
  kolQxgTag tag = {};
  std::vector<kappAppearance *> appearances;
  std::vector<const char *> layers; // interned
  kpgAttributeName *layerKey = nullptr;
  std::vector<std::vector<const char *>> layerGroups;
  std::vector<kolQxgList> lists;
  std::vector<std::array<float, 3>> positions;
  int positionWidth = 1;
  std::vector<kglEdge *> edges;
  kglBody *body = nullptr;
  kglShell *shell = nullptr;
  // What the open mesh group sets for its elements.
  int groupList = 0;
  kappAppearance *groupAppearance = nullptr;
  kolQxgLayerRef pendingLayer;
};

// An element's own data, parsed from memory.
struct kolQxgData {
  std::string bytes;
  size_t at = 0;
  size_t left() const { return bytes.size() - at; }
  bool varint(uint32_t *value);
  bool uint(int width, uint32_t *value);
  bool floats(int count, float *out);
  bool string(std::string *text);
};

// The vertices and settings the primitive lists of an element use.
struct kolQxgPrimitives {
  kotObject *object = nullptr;
  int list = 0;
  uint32_t base = 0;
  int width = 1;
  char kind = 0; // 't', 'l', 'f', 'w' (wireframe) or 0
};

int kolQxgShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path);
int kolQxgAsciiShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path);

// The index width of a table of n entries.
int kolQxgIndexWidth(uint64_t n);
// The next index of a delta-coded sequence (previous starts at -1).
uint32_t kolQxgDeltaNext(uint32_t value, int64_t *previous, int width);

int kolQxgReadTag(kolQxgReader *reader);
int kolQxgSkipTag(kolQxgReader *reader);
// The current tag's own data; -1 after "Failed to read tag %d data ...".
int kolQxgReadData(kolQxgReader *reader, kolQxgData *data);
// The failure of data that ends before its fields (error 11180).
int kolQxgDataError(kolQxgReader *reader, const kolQxgData &data);
// The warning on unknown flag bits or data left over.
void kolQxgExtra(kolQxgReader *reader, const kolQxgData &data, uint64_t knownFlags);

// Texts of an element's two sub-tag messages.
struct kolQxgSubTags {
  const char *unknown; // warning, with the sub tag's id
  const char *failure; // error
  int code;
};
// Reads the sub tags of the current tag (when it has them) until id 0:
// `child` (id) gives 1 when it read the sub tag, 0 when it does not take it
// (skipped with the warning) or -1 on failure.
template <typename Child>
int kolQxgReadSubTags(kolQxgReader *reader, const kolQxgSubTags &texts, Child child) {
  if (!reader->tag.sub) return 0;
  for (;;) {
    if (kolQxgReadTag(reader) < 0) return kpgError(texts.code, 1, "%s", texts.failure);
    int id = reader->tag.id;
    if (id == 0) return 0;
    int read = child(id);
    if (read < 0) return -1;
    if (read == 0) {
      kpgWarning(1, texts.unknown, id);
      if (kolQxgSkipTag(reader) < 0) return -1;
    }
  }
}

int kolQxgReadAppearanceTable(kolQxgReader *reader);
int kolQxgReadAppearance(kolQxgReader *reader);
int kolQxgReadVertexPool(kolQxgReader *reader);
int kolQxgReadVertexList(kolQxgReader *reader);
int kolQxgReadLayer(kolQxgReader *reader);
int kolQxgReadLayerGroup(kolQxgReader *reader);
// Sets the "Layer" attribute of a list by a reference (nothing while no
// layer was read); -1 after an error for a reference outside its table.
int kolQxgSetLayer(kolQxgReader *reader, kpgAttributeList *attributes, const kolQxgLayerRef &ref);

int kolQxgReadBody(kolQxgReader *reader);
int kolQxgReadMeshGroup(kolQxgReader *reader);
int kolQxgReadMeshElement(kolQxgReader *reader);
int kolQxgReadWireframe(kolQxgReader *reader);
int kolQxgReadEdgeLine(kolQxgReader *reader);
int kolQxgReadPrimitives(kolQxgReader *reader, kolQxgPrimitives *p);
