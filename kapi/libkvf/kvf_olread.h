// kvf_olread: the reader of the OL geometry files (".ol") of versions 6 to 9
// back into an assembly's shape, and the package OL file ("KSN-PL01") that
// holds several binary ones. The file's vocabulary and layout are the
// writer's (kvf_ol.h): binary tags carry the writer's tag ids (179 unused)
// and ASCII files name the same keywords.
//
// One read fills one kol6Reader: the frame (magic, the two encodings, values,
// skipping, header, sections), the element readers of meshes, topology and
// geometry, and section 0, then the resolution pass that joins elements
// referred to by number. Elements refer to one another through seven
// numbered tables until that pass.
//
// Result conventions: the entry points return 0 on success and the failure
// value of the step that failed (-1, a kit error's result) otherwise; element
// and value readers return 0 or -1 after a numbered error. Value errors end
// the read; index errors are warnings that skip or reset the element.
//
// Nothing read from the file sizes memory beyond what the file can hold:
// element numbers are bounded by the file's size, tables grow in chunks as
// numbers are met, and every count of a binary element is checked against
// the element's own byte count before anything is made of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvf_ol.h"

enum {
  KOL6_ERROR_TAG = 11122,
  KOL6_ERROR_TOKEN = 11123,
  KOL6_ERROR_SKIP = 11124,
  KOL6_ERROR_SECTION = 11125,
  KOL6_ERROR_PSCURVE_UNDEFINED = 11127,
  KOL6_ERROR_CURVE_UNDEFINED = 11128,
  KOL6_ERROR_EDGE_UNDEFINED = 11129,
  KOL6_ERROR_SURFACE_UNDEFINED = 11130,
  KOL6_ERROR_LOOP_UNDEFINED = 11131,
  KOL6_ERROR_WIREFRAME_UNDEFINED = 11132,
  KOL6_ERROR_WIREFRAME_TWICE = 11133,
  KOL6_ERROR_REGION_UNDEFINED = 11134,
  KOL6_ERROR_REGION_TWICE = 11135,
  KOL6_ERROR_HAS_SHAPE = 11136,
  KOL6_ERROR_OPEN = 11137,
  KOL6_ERROR_MAGIC = 11138,
  KOL6_ERROR_MAGIC_V6 = 11139,
  KOL6_ERROR_PACKAGE_OPEN = 11227,
  KOL6_ERROR_PACKAGE_MAGIC = 11228,
  KOL6_ERROR_PACKAGE_INDEX = 11229,
  KOL6_ERROR_PACKAGE_MEMBER = 11230,
  KOL6_ERROR_CORRUPT = 11239,
  KOL6_ERROR_MAPPED_VERTEX = 11240,
};

// Read options of the output-file object (its mode flag word).
enum : uint32_t {
  KOL6_READ_DIRECT = 0x1, // KVF_MODE_DIRECT
  KOL6_READ_KEEP_STRIPS = 0x1000,
  KOL6_READ_FACE_IDS = 0x8000,
  KOL6_READ_ASSEMBLY_LAYERS = 0x10000,
  KOL6_READ_NO_TEXTURES = 0x20000,
};

// Output flags that decide what is read (besides kvf.h's).
enum : uint32_t {
  KOL6_OUTPUT_CURVES = 0x200000,
  KOL6_OUTPUT_DATUM_PLANES = 0x1000000,
  KOL6_OUTPUT_DATUM_POINTS = 0x4000000,
  KOL6_OUTPUT_DATUM_AXES = 0x8000000,
  KOL6_OUTPUT_DATUM_CSYS = 0x10000000,
  KOL6_OUTPUT_PLANAR = 0x20000000,
  KOL6_OUTPUT_FLOATING = 0x40000000,
  KOL6_OUTPUT_SCREEN = 0x80000000u,
};

// Monitor topic of module "kvf" for the readers' lines.
constexpr uint32_t KOL6_MONITOR = 0x1000;

// The longest string a value may hold, its terminating zero included.
enum { KOL6_STRING_SIZE = 24576 };

// The element tables.
enum {
  KOL6_REGIONS = 0,
  KOL6_WIREFRAMES = 1,
  KOL6_LOOPS = 2,
  KOL6_EDGES = 3,
  KOL6_SURFACES = 4,
  KOL6_CURVES = 5,
  KOL6_PSCURVES = 6,
  KOL6_TABLES = 7,
};

// What refers to an element of a table.
enum kol6RefKind : int32_t {
  KOL6_REF_BODY,          // regions
  KOL6_REF_SHELL,         // wireframes
  KOL6_REF_FACE,          // loops and surfaces
  KOL6_REF_OUTER_LOOP,    // loops: an inner loop names its outer loop
  KOL6_REF_COEDGE,        // edges
  KOL6_REF_EDGE_LIST,     // edges
  KOL6_REF_WIREFRAME,     // edges
  KOL6_REF_EDGE,          // curves
  KOL6_REF_CURVE_LIST,    // curves
  KOL6_REF_EXTRUDE,       // curves: a surface's profile
  KOL6_REF_REVOLVE,       // curves
  KOL6_REF_RULED1,        // curves
  KOL6_REF_RULED2,        // curves
  KOL6_REF_MEMBER,        // curves and PS curves: member `index` of a primary composite
  KOL6_REF_MEMBER_SECOND, // the same of a secondary composite (released when read)
  KOL6_REF_PRIMARY_PS,    // PS curves: a coedge's primary curve
  KOL6_REF_SECONDARY_PS,  // PS curves: a coedge's secondary curve
};

struct kol6Reference {
  int32_t kind; // kol6RefKind
  int32_t index;
  void *referrer;
};

struct kol6Entry {
  void *element; // null until the element is read
  void *second;  // the secondary surface of table 4
  std::vector<kol6Reference> refs;
};

enum { KOL6_CHUNK = 1024 };

// Entries by number in chunks of KOL6_CHUNK, each made when a number in it is
// first met; used is the highest number stored or referred to, plus one.
struct kol6Table {
  std::vector<std::unique_ptr<kol6Entry[]>> chunks;
  int32_t used;
};

// A NURBS surface's parameter-space transform, kept in its id slot until the
// resolution pass applies it to the curves of the loops on it.
struct kol6ParamTransform {
  double matrix[16];
  int parity;
};

// What the markup children of a face element leave for the face's end: its
// leaders, its last text item, its geometry references (newest first) and
// its properties. Owned by the reader until a markup takes them.
struct kol6PendingMarkup {
  kglLeader *leaders; // malloc'd array, kglLeaderArrayFree
  int32_t leaderCount;
  kglMarkupText *text;
  kglMarkupReference *references;
  kpgProperty *properties;
  int referenced; // the face named a surface or loops: it stays a face
};

struct kol6Reader;
typedef int (*kol6RealReader)(kol6Reader *reader, int keyword, int count, double *out);
typedef kotVertex *(*kol6VertexMaker)(kotGroup *group, int format, const float position[3],
                                      const float *normal, const float *colour, const float *uv);
typedef int (*kol6Reopener)(kfuFile *file, int compressed, int64_t offset, int64_t length);
typedef int (*kol6RunReader)(kol6Reader *reader, kotObject *object, int fan);

struct kol6Reader {
  kvfFile *file;
  kvfAssembly *assembly;
  kfuFile *handle;
  kvfShape *shape;
  kol6Table tables[KOL6_TABLES];
  int version;   // requested: 6 .. 9
  uint8_t major; // of the file's version element, else the requested version
  uint8_t minor; // 0 without a version element
  int ascii;     // the token form
  int keyword;   // the tag id of the current element
  uint32_t tagWord;
  int32_t payload;  // binary: the byte count of the element's own values
  int64_t afterTag; // binary: the position after the element's tag
  int64_t pos;      // binary: the position in the section's data
  int section;      // -1 before the first section
  int present[5];
  uint32_t words[5]; // directory words: number in bits 0-23, 0x1000000 compressed
  int64_t offsets[5];
  int64_t dataStart;   // where the file's own bytes begin (a package member's offset)
  int64_t numberLimit; // element numbers stay below it
  int64_t dataSize;    // the file's size (an ASCII file's inflated size)
  // Elements of each kind counted in file order.
  int32_t regionCount, wireframeCount, surfaceCount, loopCount, edgeCount, curveCount, psCurveCount;
  // Attribute definitions of section 0: keys and their value lists.
  std::vector<kpgAttributeName *> attributeKeys;
  std::vector<std::vector<const char *>> attributeValues;
  kpgAttributeName *qxTypeKey;
  std::vector<kappMaterial *> materials;
  std::vector<kappTexture *> textures;
  std::vector<kglEdgeLineStyle *> lineStyles;
  std::vector<kappAppearance *> appearances;
  char buffer[KOL6_STRING_SIZE + 1];
  std::vector<const char *> symbols;
  int32_t faceCounter, bodyCounter;
  kvfTextureInfo *mapped; // the mapped mesh the next polyform takes
  int direct;
  int featureDepth;
  int32_t element; // the number of the curve element being read
  int resolved;    // the tables' elements are linked or released
  // The polyform being read.
  uint8_t vertexFormat;
  int32_t vertexCount;
  std::vector<kotVertex *> vertices;
  uint8_t formatMismatch;
  std::vector<kotObject *> objects; // its objects, for the list order restored at its end
  // Per-read operations.
  kol6RealReader readReals;
  kol6VertexMaker makeVertex;
  kol6Reopener reopen;
  kol6RunReader readRun;
  kol6PendingMarkup pending;
};

// Process-wide collectors of the loader (kvfShapeFileLoadCollect): while set,
// faces made from face elements and edges made from curve elements are listed.
struct kol6Collectors {
  int32_t *faceCount;
  kglFace ***faces;
  int32_t *edgeCount;
  kglEdge ***edges;
};
extern kol6Collectors kol6Collect;

// ---------------------------------------------------------------------------
// Entry points and the frame
// ---------------------------------------------------------------------------

int kol6ShapeReadV6(kvfFile *file, kvfAssembly *assembly, const char *path);
int kol6ShapeReadV7(kvfFile *file, kvfAssembly *assembly, const char *path);
int kol6ShapeReadV8(kvfFile *file, kvfAssembly *assembly, const char *path);
int kol6ShapeReadV9(kvfFile *file, kvfAssembly *assembly, const char *path);
int kol6ShapeReadFile(kvfFile *file, kvfAssembly *assembly, const char *path, int version);
int kolPackageShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path, int index);
// The readers of the other shape-file kinds.
int kbgfShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path);
int kol5ShapeReadV4(kvfFile *file, kvfAssembly *assembly, const char *path);
int kol5ShapeReadV5(kvfFile *file, kvfAssembly *assembly, const char *path);
int kolQxgShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path);
int kolQxgAsciiShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path);

int kol6ShapeRead(kol6Reader *reader, const char *path, kvfFile *file, kvfAssembly *assembly,
                  int version);
// What kol6ShapeRead and the package read share once the file is open: the
// form, the shape and the per-read operations.
int kol6ReaderStart(kol6Reader *reader, kvfFile *file, kvfAssembly *assembly, int ascii,
                    int bigEndian);
int kol6ReadHeader(kol6Reader *reader);
int kol6ReadSectionStart(kol6Reader *reader, int section);
// The sections the output-file object asks for, in order; 0 or the failure.
int kol6ReadSections(kol6Reader *reader);
// The elements of a section or container up to its end: child answers 0
// (read), 1 (not its element: skipped with a warning) or -1 (failed).
int kol6ReadChildren(kol6Reader *reader, int (*child)(kol6Reader *, int, void *), void *context);
int kol6ReadShapeSection(kol6Reader *reader);
int kol6ReadTopologySection(kol6Reader *reader);
int kol6ReadWireframeSection(kol6Reader *reader);
int kol6ReadGeometrySection(kol6Reader *reader);
void kol6ReaderFree(kol6Reader *reader);
void kol6ResolveElements(kol6Reader *reader);
// What the tables hold after a read that failed, released (once).
void kol6DiscardElements(kol6Reader *reader);

// ---------------------------------------------------------------------------
// Tokens and values
// ---------------------------------------------------------------------------

// The tag id of the next element (KVF_OL_END for "}" or the end tag), -1 at
// the end of the data; an ASCII token that is no keyword gives KOL6_OTHER.
enum { KOL6_OTHER = 100000 };
int kol6NextTag(kol6Reader *reader);
int kol6Unexpected(kol6Reader *reader);
// A value that the file cannot mean (a number beyond what it can hold).
int kol6BadValue(kol6Reader *reader, const char *what, int64_t value);
int kol6SkipElement(kol6Reader *reader, int warn);
// The element's opening brace (ASCII) / the end of its own values: the
// closing brace of an element without children (ASCII) or the rest of its
// values passed over (binary).
int kol6Open(kol6Reader *reader);
int kol6Close(kol6Reader *reader);
int kol6ValuesDone(kol6Reader *reader);
int kol6Expect(kol6Reader *reader, int keyword);
// The rest of the current element passed over from inside its values.
int kol6SkipRest(kol6Reader *reader);
// An element that cannot be made from its values: the read ends.
int kol6Failed(kol6Reader *reader, const char *what, int number);
// A type code: a byte below count (binary) or "keyword { word }" with the
// word one of the count names (ASCII); anything else is unexpected.
int kol6ReadType(kol6Reader *reader, int keyword, const char *const *names, int count, int *out);
// Binary: room for bytes more of the element's own values (ASCII: always).
bool kol6Room(kol6Reader *reader, int64_t bytes);
// A count of values that the element can hold (binary: bytesEach each in its
// own bytes; ASCII: two characters each in the file); 0, or -1 after the
// value error naming what.
int kol6CountFits(kol6Reader *reader, const char *what, int64_t count, int64_t bytesEach);

int kol6ReadBytes(kol6Reader *reader, int keyword, int count, uint8_t *out);
int kol6ReadShorts(kol6Reader *reader, int keyword, int count, uint16_t *out);
int kol6ReadInts(kol6Reader *reader, int keyword, int count, int32_t *out);
int kol6ReadFloats(kol6Reader *reader, int keyword, int count, float *out);
int kol6ReadDoubles(kol6Reader *reader, int keyword, int count, double *out);
int kol6ReadRealsFloat(kol6Reader *reader, int keyword, int count, double *out);
int kol6ReadRealsDouble(kol6Reader *reader, int keyword, int count, double *out);
int kol6ReadInt(kol6Reader *reader, int keyword, int32_t *out);
int kol6ReadByte(kol6Reader *reader, int keyword, uint8_t *out);
// The length with the terminator, 0 for the empty string, negative on error;
// the text is in the reader's buffer.
int kol6ReadString(kol6Reader *reader);
// The keyword, then the string.
int kol6ReadStringValue(kol6Reader *reader, int keyword);
// 0 with the interned text (null for none), or -1.
int kol6ReadSymbolString(kol6Reader *reader, int keyword, const char **out);
// A list of ints of an index element (binary: the element's whole payload in
// groups of `group`; ASCII: numbers up to "}").
int kol6ReadIndexList(kol6Reader *reader, int group, std::vector<int32_t> *out);
// The number of an element of a table met in a reference, checked.
int kol6CheckNumber(kol6Reader *reader, int table, int32_t number);

// ---------------------------------------------------------------------------
// Element tables
// ---------------------------------------------------------------------------

kol6Entry *kol6TableSet(kol6Reader *reader, int table, int32_t number, void *element);
kol6Entry *kol6TableAddRef(kol6Reader *reader, int table, int32_t number, int kind, int index,
                           void *referrer);
kol6Entry *kol6TableGet(kol6Reader *reader, int table, int32_t number);
void kol6TableReserve(kol6Reader *reader, int table, int32_t size);
// The entry of a number within the used count, or null when its chunk was
// never made.
kol6Entry *kol6TableFind(const kol6Reader *reader, int table, int32_t number);

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------

int kol6ReadPolyform(kol6Reader *reader, kotLodGroup **out);
int kol6ReadLod(kol6Reader *reader, kotLodGroup *group);
int kol6ReadMesh(kol6Reader *reader, kotLod *lod);
int kol6ReadTriangles(kol6Reader *reader, kotObject *object);
int kol6ReadStripOrFan(kol6Reader *reader, kotObject *object, int fan);
int kol6ReadRawRun(kol6Reader *reader, kotObject *object, int fan);
int kol6ReadPolyline(kol6Reader *reader, kotObject *object);
int kol6ReadLines(kol6Reader *reader, kotObject *object);
int kol6ReadPoints(kol6Reader *reader, kotObject *object);
int kol6ReadVertexAttribute(kol6Reader *reader);
void kol6ReconcileVertexFormats(kol6Reader *reader);
void kol6UnpackNormal(float out[3], const uint16_t packed[2]);
kotVertex *kol6CreateVertex(kotGroup *group, int format, const float position[3],
                            const float *normal, const float *colour, const float *uv);
kotLodGroup *kol6BuildMappedMesh(kol6Reader *reader);
// The adders put each primitive list's newest entry first: an object's
// ordered triangles, runs, polylines, lines and points turned back to the
// order they were added in.
void kol6RestoreObjectOrder(kotObject *object);
// A list doubly linked through next and previous, turned round; the new head.
template <typename T>
T *kol6TurnRound(T *head) {
  T *last = nullptr;
  for (T *p = head; p;) {
    T *next = p->next;
    p->next = p->previous;
    p->previous = next;
    last = p;
    p = next;
  }
  return last;
}
void kol6BuildMappedObject(kol6Reader *reader, kotObject *object, const kvfTextureRep *rep);
// The appearance of an index of the appearance table: none for a negative
// index and in direct mode; what names the warning of an index too high.
kappAppearance *kol6AppearanceAt(kol6Reader *reader, int32_t index, const char *what);
// The mapped mesh of a key (body "!#B%d", face "!#F%d" or id) made current.
void kol6FindMappedMesh(kol6Reader *reader, const char *key, kpgAttributeList *attributes);

// ---------------------------------------------------------------------------
// Topology and geometry
// ---------------------------------------------------------------------------

int kol6ReadBody(kol6Reader *reader);
int kol6RegionRead(kol6Reader *reader);
int kol6ReadShell(kol6Reader *reader, kglRegion *region);
int kol6ReadFace(kol6Reader *reader, kglShell *shell);
int kol6ReadEdgeList(kol6Reader *reader, kglShell *shell);
int kol6ReadCurveList(kol6Reader *reader, kglShell *shell);
int kol6ReadWireframe(kol6Reader *reader);
int kol6ReadEdge(kol6Reader *reader);
int kol6ReadLoop(kol6Reader *reader);
int kol6ReadCoedge(kol6Reader *reader, kglLoop *loop);
// 0 with the surface or curve (null for type none), or -1.
int kol6ReadSurface(kol6Reader *reader, int role, kglSurface **out);
int kol6ReadCurve(kol6Reader *reader, int role, kglCurve **out);
int kol6ReadPSCurve(kol6Reader *reader, int role, kglCurve **out);
int kol6ReadSurfaceElement(kol6Reader *reader);
// Releases a surface with the parameter transform its id slot may hold.
void kol6ReleaseSurface(kglSurface *surface);
int kol6ReadCurveElement(kol6Reader *reader, int ps);

// ---------------------------------------------------------------------------
// Shape data of section 0 and the shared small readers
// ---------------------------------------------------------------------------

int kol6ReadMaterial(kol6Reader *reader);
int kol6ReadTexture(kol6Reader *reader);
int kol6AppearanceRead(kol6Reader *reader);
int kol6ReadAttribute(kol6Reader *reader);
int kol6ReadAttributeVisibility(kol6Reader *reader);
int kol6ReadAttributeRule(kol6Reader *reader);
int kol6ReadCopyright(kol6Reader *reader);
int kol6ReadFeature(kol6Reader *reader, kglFeature *parent);
int kol6ReadMassProperty(kol6Reader *reader);
int kol6ReadShapeTolerances(kol6Reader *reader);
int kol6ReadSymbols(kol6Reader *reader);
int kol6ReadEdgeLineStyle(kol6Reader *reader);
int kol6ReadAttributeUse(kol6Reader *reader, kpgAttributeList *list);
int kol6ReadProperty(kol6Reader *reader, kpgProperty **list);
// 0 with the style (or null), or -1.
int kol6ReadLineStyleRef(kol6Reader *reader, kglEdgeLineStyle **out);

// ---------------------------------------------------------------------------
// Markups and datums of a shell, and markups stored as faces
// ---------------------------------------------------------------------------

int kol6ReadMarkup(kol6Reader *reader, kglShell *shell, int type);
// A leader: added to the markup when given, else appended to the pending
// array (its arrow meshes held as the file's mesh index pair until the face's
// mesh is known).
int kol6ReadLeader(kol6Reader *reader, kglMarkup *markup, kglLeader **pending, int32_t *count);
int kol6ReadMarkupText(kol6Reader *reader, kglMarkupText **out);
// A version 6 markup text in the kit's markup notation.
std::string kol6ConvertOldMarkupText(const char *text);
int kol6ReadDatumPoint(kol6Reader *reader, kglShell *shell);
int kol6ReadGeomPoint(kol6Reader *reader, kglShell *shell);
int kol6ReadDatumAxis(kol6Reader *reader, kglShell *shell);
int kol6ReadDatumCsys(kol6Reader *reader, kglShell *shell);
// A markup child of a face element (leaderLine, reference, property,
// markupText), kept for the face's end.
int kol6ReadFaceMarkupChild(kol6Reader *reader, kglFace *face, int tag);
// The end of a face that carries a "!qxType" value: 1 when the face became a
// markup (or was dropped with it), 0 when it stays a face, -1 on failure.
int kol6FaceToMarkup(kol6Reader *reader, kglFace *face, kglShell *shell, const char *type);
// What a face's markup children left and no markup took, freed.
void kol6PendingMarkupFree(kol6Reader *reader);
