// kvf_qxg: the polygon file (".qxg") writer of the assembly structure
// library and its XML form. One call writes the full-detail tessellation of
// one assembly's shape: a 25-byte header with one section index entry, then
// one gzip member holding the tessellation section (appearance table, layer
// records, the quantised vertex pool and one body record per body), and the
// header rewritten with the section's offset and length.
//
// Result conventions (all writers here): 1 written, 0 or less failed after a
// report; kvfQxgMeshWrite also answers 2 for a mesh without a full-detail
// level. The shape-writer entry kvfQxgShapeWrite turns a failure into -1.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kapp.h"
#include "kfu.h"
#include "kgl.h"
#include "kot.h"
#include "kvf.h"

enum {
  KVF_QXG_ERROR_OPEN = 11163,
  KVF_QXG_ERROR_INDEX = 11164,
  KVF_QXG_ERROR_SECTION_START = 11201,
  KVF_QXG_ERROR_SECTION_TAG = 11202,
  KVF_QXG_ERROR_SECTION_END = 11203,
  KVF_QXG_ERROR_REWRITE = 11204,
  KVF_QXG_ERROR_PART = 11205,
};

// Progress lines of the shape writers in the library's monitor word.
constexpr uint32_t KVF_MONITOR_SHAPE_PROGRESS = 0x10000;

// Record codes; the compound bit and the field sizes make up the tag.
enum : uint8_t {
  KVF_QXG_SECTION_TESSELLATION = 0x05,
  KVF_QXG_APPEARANCE_TABLE = 0x20,
  KVF_QXG_APPEARANCE = 0x21,
  KVF_QXG_VERTEX_POOL = 0x22,
  KVF_QXG_VERTEX_LIST = 0x23,
  KVF_QXG_BODY = 0x24,
  KVF_QXG_WIREFRAME = 0x25,
  KVF_QXG_EDGELINE = 0x26,
  KVF_QXG_LAYER_NAMED = 0x27,
  KVF_QXG_LAYER_NUMERIC = 0x28,
  KVF_QXG_LAYER_GROUP = 0x29,
  KVF_QXG_MESH_GROUP = 0x30,
  KVF_QXG_MESH = 0x31,
  KVF_QXG_TMESH = 0x32,
  KVF_QXG_LMESH = 0x33,
  KVF_QXG_FMESH = 0x34,
  KVF_QXG_TRIFAN = 0x40,
  KVF_QXG_TRISTRIP = 0x41,
  KVF_QXG_TRIANGLE_LIST = 0x42,
  KVF_QXG_POLYLINE = 0x43,
  KVF_QXG_LINE_LIST = 0x44,
};
constexpr uint16_t KVF_QXG_COMPOUND = 0x8000;
constexpr uint8_t KVF_QXG_NO_FORMAT = 0xFF;

// The primitives of one object in the order the file takes them: fan and
// strip runs (their triangles through the ordered links), the triangle list
// (the ordered list, then any triangle outside every run and that list), the
// polyline runs and the line list (likewise).
struct kvfQxgObjectPlan {
  std::vector<std::vector<kotTriangle *>> fans;
  std::vector<std::vector<kotTriangle *>> strips;
  std::vector<kotTriangle *> triangles;
  std::vector<std::vector<kotLine *>> polylines;
  std::vector<kotLine *> lines;
  int32_t min = 0, max = 0; // vertex numbers of the object's list (0: none)
};

// A Layer attribute's reference: kind 1 a single layer, 2 a layer group.
struct kvfQxgLayerRef {
  int kind = 0;
  uint32_t number = 0;
};

struct kvfQxgWriter {
  char *path = nullptr; // owned
  kfuFile *file = nullptr;
  kvfFile *output = nullptr;
  kvfAssembly *assembly = nullptr;
  kvfShape *shape = nullptr;
  kotGroup *meshGroup = nullptr;
  // The section index: one entry (type, flag, no name) and its offsets.
  uint8_t entryType = 5, entryFlag = 1;
  int entryCount = 1;
  int sectionsWritten = 0;
  int64_t sectionStart = 0, sectionEnd = 0;
  // Layers and layer groups written; the references of the attributes.
  int32_t layerCount = 0;
  std::unordered_map<const kpgAttribute *, kvfQxgLayerRef> layerRefs;
  // Vertex lists: number and index width per format (0xFF: no vertices).
  uint8_t listNumber[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t indexWidth[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int currentWidth = 1;
  uint32_t coordinateCount = 0;
  // The open mesh group of the body being written.
  uint8_t groupFormat = KVF_QXG_NO_FORMAT;
  int32_t groupAppearance = -1;
  int groupLayerKind = 0;
  uint32_t groupLayerRef = 0;
  bool groupWireframe = false;
  // Edge lines written, by edge (numbers from 1).
  uint32_t edgeLines = 0;
  std::unordered_map<const kglEdge *, uint32_t> edgeNumbers;
  // Appearance table indices (-3 unused, -2 used, then 0..n) and the plans
  // of the objects the vertex pool numbered.
  std::unordered_map<const kappAppearance *, int32_t> appearanceIndex;
  std::unordered_map<const kotObject *, kvfQxgObjectPlan> plans;
  // Bytes of the section not yet handed to the file.
  std::string out;
  bool failed = false;
};

// ---------------------------------------------------------------------------
// Encoders: append to a byte string
// ---------------------------------------------------------------------------

int kvfQxgVarintSize(uint32_t value);
void kvfQxgVarintWrite(std::string &out, uint32_t value);
// The low `width` bytes of the value, least significant first.
void kvfQxgIndexWrite(std::string &out, uint32_t value, int width);
// 1 for up to 256 values, 2 up to 65536, 3 up to 16777216, else 4.
int kvfQxgIndexWidth(uint64_t count);
// The text in UTF-8 with its byte count as a varint (one zero byte for none).
void kvfQxgStringWrite(std::string &out, const char *text);
// P (low half) and A (high half) of a normal.
uint32_t kvfQxgNormalEncode(const float normal[3]);
// A colour component as written: the integer part of c x 65535, low 16 bits.
uint16_t kvfQxgColourEncode(float component);
// The tag, the length field and the flag field of a record.
void kvfQxgTagWrite(std::string &out, uint8_t code, bool compound, uint32_t flags, uint32_t length);
// Delta-coded references: value r - previous - 1 in the width; previous
// becomes r.
void kvfQxgDeltaWrite(std::string &out, uint32_t reference, uint32_t *previous, int width);

// ---------------------------------------------------------------------------
// The binary writer
// ---------------------------------------------------------------------------

int kvfQxgSectionWrite(kvfQxgWriter *writer);
int kvfQxgAppearanceWrite(kvfQxgWriter *writer, const kappAppearance *appearance);
int kvfQxgLayersWrite(kvfQxgWriter *writer);
int kvfQxgLayerAdd(kvfQxgWriter *writer, const kpgAttribute *attribute,
                   std::unordered_map<const char *, int32_t> &layers,
                   std::vector<std::vector<int32_t>> &groups);
int kvfQxgVertexPoolWrite(kvfQxgWriter *writer);
void kvfQxgVertexWrite(kvfQxgWriter *writer, std::string &data, const kotVertex *vertex,
                       uint32_t *previous);
int kvfQxgHeaderRewrite(kvfQxgWriter *writer, int result);

// A record of own data (and, compound, children to follow), into the section.
int ikvfQxgRecord(kvfQxgWriter *writer, uint8_t code, bool compound, uint32_t flags,
                  const std::string &data);
// The u16 0 that ends a compound record's children.
int ikvfQxgEnd(kvfQxgWriter *writer);
// Hands the buffered bytes to the file (all of them, or above a threshold).
int ikvfQxgFlush(kvfQxgWriter *writer, bool all);

// Objects of a mesh group the files take: full-detail levels (near 0) and,
// unless the wireframe output is asked for, not the wireframe appearance.
bool ikvfQxgIncluded(const kvfFile *file, const kotObject *object);
// The Layer attribute of a list (searched from the last), or null.
const kpgAttribute *ikvfQxgLayerAttribute(const kpgAttributeList *list);
// The full-detail levels of a mesh that hold objects (near exactly 0).
std::vector<kotLod *> ikvfQxgFullDetail(kotLodGroup *mesh);
// The object's primitives in file order (triangles and lines outside every
// run and ordered list included).
kvfQxgObjectPlan ikvfQxgPlan(kotObject *object);

// The flags of an appearance record for a material (null: none).
uint32_t ikvfQxgAppearanceFlags(const kappMaterial *material);
// Marks the appearances of the appearance file -3, then those of full-detail
// objects (wireframe aside) -2; the table's writer numbers the used ones.
void ikvfQxgMarkAppearances(kvfQxgWriter *writer);
// The table index of an object's appearance, -1 for none.
int32_t ikvfQxgAppearanceIndex(const kvfQxgWriter *writer, const kappAppearance *appearance);
// An fmesh carries the face's edge-line references: a face on a surface
// whose first level is one object of triangles only (or has no level).
bool ikvfQxgFaceKind(const kglFace *face);
// The plan of an edge's mesh when it is one object of lines only, else null.
const kvfQxgObjectPlan *ikvfQxgEdgePlan(const kvfQxgWriter *writer, const kglEdge *edge);
// The vertices of an edge line (its lines joined); false when they branch.
bool ikvfQxgEdgeLineVertices(const kvfQxgObjectPlan &plan, std::vector<kotVertex *> *out);

// The numbers of a face's edges in loop order; an edge met for the first
// time takes the next number and is written at once by `write`.
template <typename Write>
int ikvfQxgFaceEdges(kvfQxgWriter *writer, kglFace *face, std::vector<uint32_t> *edges,
                     Write write) {
  for (kglLoop *loop = face->loops; loop; loop = loop->next)
    for (kglCoedge *c = loop->coedges; c; c = c->next) {
      if (!c->edge) continue;
      uint32_t &number = writer->edgeNumbers[c->edge];
      if (number == 0) {
        number = ++writer->edgeLines;
        int r = write(c->edge);
        if (r <= 0) return r;
      }
      edges->push_back(number);
    }
  return 1;
}

// ---- bodies and meshes ----
int kvfQxgBodyWrite(kvfQxgWriter *writer, kglBody *body);
int kvfQxgFaceWrite(kvfQxgWriter *writer, kglFace *face);
int kvfQxgMeshWrite(kvfQxgWriter *writer, kotLodGroup *mesh, int kind, int layerKind,
                    uint32_t layerRef, const std::vector<uint32_t> &edges);
int kvfQxgEdgeLineWrite(kvfQxgWriter *writer, kglEdge *edge);
int kvfQxgTrifanWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base);
int kvfQxgTristripWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base);
int kvfQxgTriangleListWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base);
int kvfQxgPolylineWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base);
int kvfQxgLineListWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base);
enum { KVF_QXG_KIND_PLAIN = 0, KVF_QXG_KIND_FACE = 1, KVF_QXG_KIND_LMESH = 2 };

// The chain of an edge object: its polyline runs and line list joined into
// one run where the lines meet its ends (the rest left out with a warning);
// the lines in chain order and its vertex count.
struct kvfQxgChain {
  std::vector<kotLine *> lines;
  int32_t count = 0;
};
int kvfQxgEdgeLineJoin(const kvfQxgObjectPlan &plan, kvfQxgChain *chain);
// The vertices of a chain of lines walked from the first line's second
// vertex (else its first): false when the lines do not follow one another.
bool ikvfQxgChainWalk(const std::vector<kotLine *> &lines, std::vector<kotVertex *> *out);
// The full vertex list of a fan or strip run (centre first for a fan), or
// false when no start pair of its first triangle fits the whole run.
bool ikvfQxgFanVertices(const std::vector<kotTriangle *> &run, std::vector<kotVertex *> *out);
bool ikvfQxgStripVertices(const std::vector<kotTriangle *> &run, std::vector<kotVertex *> *out);

// Runs a form's writer on the assembly's shape into `path` (taken over):
// closes the file, removes it after a failure, and gives 1 or -1.
int ikvfQxgShapeFileWrite(kvfFile *file, kvfAssembly *assembly, char *path,
                          int (*write)(kvfQxgWriter *));

// ---- the XML form ----
int kvfQxgAsciiShapeWrite(kvfFile *file, kvfAssembly *assembly);
// Attribute writers of the XML form: " name=\"v1,v2,...\"" (floats as %.8g)
// and a text in UTF-8 with line ends, quotes, ampersands and '<' escaped.
void kvfQxgAsciiFloatsWrite(std::string &out, const char *name, const float *values, int n);
void kvfQxgAsciiStringAttrWrite(std::string &out, const char *name, const char *text);
