// kvf_ol: the OL geometry file (".ol") writer of the assembly structure
// library, versions 6 to 9. One call writes the shape of one assembly: a
// survey of the shape (numbers reset, used appearances and line styles
// marked, attribute and symbol tables gathered), a header with a section
// directory, up to four sections (each one gzip member in the binary form)
// and, in the binary form, the header rewritten with the section offsets.
//
// Result conventions:
// - the shape-writer entry points and kvfOlShapeWrite return 0 on success and
//   -1 on failure (the writer-slot signature of the output-file object);
// - section and record writers (kvfOl*Write, ikvfOl*Write) return 0, or -1
//   after a failure (a handle failure, or a reported error);
// - primitives (ikvfOlBegin, ikvfOlU8 ...) return 0, or -1 when the handle
//   failed (nothing is reported: the caller names the record);
// - size functions return byte counts.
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

// Tag ids of the vocabulary: records and fields. The keyword of an id is
// kvfOlKeyword(id); id 179 is not used.
enum kvfOlTag : int {
  KVF_OL_END = 0,
  KVF_OL_HEADER = 1,
  KVF_OL_SECTION = 2,
  KVF_OL_ATTRIBUTE = 3,
  KVF_OL_ATTRIBUTE_VISIBILITY = 4,
  KVF_OL_MATERIAL = 5,
  KVF_OL_TEXTURE = 6,
  KVF_OL_APPEARANCE = 7,
  KVF_OL_BODY = 8,
  KVF_OL_MASS_PROPERTY = 9,
  KVF_OL_ATTRIBUTE_USE = 10,
  KVF_OL_REGION = 11,
  KVF_OL_SHELL = 12,
  KVF_OL_FACE = 13,
  KVF_OL_CURVE_LIST = 14,
  KVF_OL_WIREFRAME = 15,
  KVF_OL_LOOP = 16,
  KVF_OL_COEDGE = 17,
  KVF_OL_EDGE = 18,
  KVF_OL_SURFACE = 19,
  KVF_OL_CURVE = 20,
  KVF_OL_PSCURVE = 21,
  KVF_OL_POLYFORM = 22,
  KVF_OL_LOD = 23,
  KVF_OL_MESH = 24,
  KVF_OL_TRIFAN = 25,
  KVF_OL_TRISTRIP = 26,
  KVF_OL_TRIANGLE = 27,
  KVF_OL_POLYLINE = 28,
  KVF_OL_LINE = 29,
  KVF_OL_NOTE = 32,
  KVF_OL_DIMENSION = 33,
  KVF_OL_TOLERANCE = 34,
  KVF_OL_SURFACE_FINISH = 35,
  KVF_OL_DATUM_FACE_LABEL = 36,
  KVF_OL_DATUM_CURVE_LABEL = 37,
  KVF_OL_LEADER_LINE = 38,
  KVF_OL_EDGE_LIST = 39,
  KVF_OL_POINT = 40,
  KVF_OL_GEOMPOINT = 41,
  KVF_OL_COPYRIGHT = 42,
  KVF_OL_ATTRIBUTE_RULE = 43,
  KVF_OL_FEATURE = 44,
  KVF_OL_DATUM_POINT = 45,
  KVF_OL_DATUM_AXIS = 46,
  KVF_OL_DATUM_CSYS = 47,
  KVF_OL_DATUM_POINT_LABEL = 48,
  KVF_OL_DATUM_AXIS_LABEL = 49,
  KVF_OL_DATUM_CSYS_LABEL = 50,
  KVF_OL_AMBIENT_COLOR = 51,
  KVF_OL_APPEARANCE_LOCK = 52,
  KVF_OL_AXIS = 53,
  KVF_OL_AXIS_X = 54,
  KVF_OL_AXIS_Y = 55,
  KVF_OL_AXIS_Z = 56,
  KVF_OL_BODY_TYPE = 57,
  KVF_OL_BOUNDING_BOX = 58,
  KVF_OL_BUMP_TEXTURE = 59,
  KVF_OL_CENTER_OF_MASS = 60,
  KVF_OL_CENTER_OF_MASS_SET = 61,
  KVF_OL_CLAMP_U = 63,
  KVF_OL_CLAMP_V = 64,
  KVF_OL_COLOR = 65,
  KVF_OL_CONTROL_POINT = 68,
  KVF_OL_CONTROL_POINT_COUNT = 69,
  KVF_OL_CONTROL_POINT_COUNT_U = 70,
  KVF_OL_CONTROL_POINT_COUNT_V = 71,
  KVF_OL_CURVE1 = 72,
  KVF_OL_CURVE2 = 73,
  KVF_OL_CURVE_COUNT = 74,
  KVF_OL_CURVE_FLAG = 75,
  KVF_OL_CURVE_RANGE = 76,
  KVF_OL_DECAL_OFFSET = 78,
  KVF_OL_DENSITY = 80,
  KVF_OL_DENSITY_SET = 81,
  KVF_OL_DETAIL_MAP = 82,
  KVF_OL_DIFFUSE_COLOR = 83,
  KVF_OL_DIFFUSE_MODULATE = 84,
  KVF_OL_DIFFUSE_TEXTURE = 85,
  KVF_OL_DIRECTION = 86,
  KVF_OL_EDGE_COUNT = 87,
  KVF_OL_EDGE_SENSE = 88,
  KVF_OL_EMISSIVE_COLOR = 90,
  KVF_OL_ENVIRONMENT_TEXTURE = 92,
  KVF_OL_FLAGS = 94,
  KVF_OL_ID = 95,
  KVF_OL_IMAGE_MAP = 96,
  KVF_OL_INERTIA_TENSOR = 97,
  KVF_OL_INERTIA_TENSOR_SET = 98,
  KVF_OL_KNOT = 99,
  KVF_OL_KNOT_COUNT = 100,
  KVF_OL_KNOT_COUNT_U = 101,
  KVF_OL_KNOT_COUNT_V = 102,
  KVF_OL_KNOT_U = 103,
  KVF_OL_KNOT_V = 104,
  KVF_OL_LINE_STYLE = 105,
  KVF_OL_LOOP_COUNT = 106,
  KVF_OL_MAGNIFY = 107,
  KVF_OL_MAJOR_AXIS_X = 108,
  KVF_OL_MAJOR_AXIS_Y = 109,
  KVF_OL_MAJOR_AXIS_Z = 110,
  KVF_OL_MAPPING = 111,
  KVF_OL_MAPPING_U = 112,
  KVF_OL_MAPPING_V = 113,
  KVF_OL_MASS = 114,
  KVF_OL_MASS_SET = 115,
  KVF_OL_MATERIAL_NAME = 116,
  KVF_OL_MATRIX = 117,
  KVF_OL_MATRIX_SET = 118,
  KVF_OL_MINIFY = 119,
  KVF_OL_MINOR_AXIS_X = 120,
  KVF_OL_MINOR_AXIS_Y = 121,
  KVF_OL_MINOR_AXIS_Z = 122,
  KVF_OL_NAME = 123,
  KVF_OL_NOTICE = 125,
  KVF_OL_OFFSET = 127,
  KVF_OL_OPACITY = 128,
  KVF_OL_OPACITY_TEXTURE = 129,
  KVF_OL_ORDER = 130,
  KVF_OL_ORDER_U = 131,
  KVF_OL_ORDER_V = 132,
  KVF_OL_OUTER_LOOP = 133,
  KVF_OL_POINT_COUNT = 136,
  KVF_OL_POINT_STYLE = 137,
  KVF_OL_PRIMARY = 138,
  KVF_OL_PRIMARY_PSCURVE = 139,
  KVF_OL_PSCURVE_COUNT = 140,
  KVF_OL_RANGE = 141,
  KVF_OL_RANGE_U = 142,
  KVF_OL_RANGE_V = 143,
  KVF_OL_RATIONAL = 144,
  KVF_OL_REFERENCE = 145,
  KVF_OL_REFERENCE_SET = 146,
  KVF_OL_REGION_COUNT = 147,
  KVF_OL_RENDER_PLANE = 148,
  KVF_OL_SCALE_Z = 151,
  KVF_OL_SECONDARY = 152,
  KVF_OL_SECONDARY_PSCURVE = 153,
  KVF_OL_SECTION_COUNT = 154,
  KVF_OL_SECTION_NUMBER = 155,
  KVF_OL_SPECULAR_COLOR = 156,
  KVF_OL_SPECULAR_POWER = 157,
  KVF_OL_SURFACE_AREA = 160,
  KVF_OL_SURFACE_AREA_SET = 161,
  KVF_OL_SURFACE_FLAG = 162,
  KVF_OL_SURFACE_SENSE = 163,
  KVF_OL_SWITCH_IN = 164,
  KVF_OL_SWITCH_OUT = 165,
  KVF_OL_TRANSITION = 168,
  KVF_OL_TYPE = 169,
  KVF_OL_VALUE = 170,
  KVF_OL_VALUE_COUNT = 171,
  KVF_OL_VERTEX = 172,
  KVF_OL_VERTEX_COUNT = 173,
  KVF_OL_VERTEX_TYPE = 174,
  KVF_OL_VOLUME = 175,
  KVF_OL_VOLUME_SET = 176,
  KVF_OL_WIREFRAME_COUNT = 178,
  KVF_OL_MASS_PROPERTY_DOUBLE = 200,
  KVF_OL_CURVE_RANGE_DOUBLE = 201,
  KVF_OL_DATUM_POINT_DOUBLE = 202,
  KVF_OL_DATUM_AXIS_DOUBLE = 203,
  KVF_OL_DATUM_CSYS_DOUBLE = 204,
  KVF_OL_SHAPE_TOLERANCES = 205,
  KVF_OL_MODEL_TOLERANCE = 206,
  KVF_OL_MAX_EDGE_LENGTH_TOL = 207,
  KVF_OL_MAX_EDGE_ANGLE_TOL = 208,
  KVF_OL_MAX_CHORD_HEIGHT_TOL = 209,
  KVF_OL_PROPERTY = 210,
  KVF_OL_SYMBOLS = 211,
  KVF_OL_VERSION = 212,
  KVF_OL_MAJOR_VERSION = 213,
  KVF_OL_MINOR_VERSION = 214,
  KVF_OL_MARKUP_TEXT = 217,
  KVF_OL_EDGELINESTYLE = 220,
  KVF_OL_PATTERNDEF = 221,
  KVF_OL_PATTERNDEFLEN = 222,
  KVF_OL_THICKNESS = 223,
  KVF_OL_STARTOFFSET = 224,
  KVF_OL_ENDOFFSET = 225,
  KVF_OL_STARTSTYLE = 226,
  KVF_OL_ENDSTYLE = 227,
  KVF_OL_VERTEX_ATTRIBUTE = 228,
  KVF_OL_STRIDE = 229,
  KVF_OL_DATA_TYPE = 230,
  KVF_OL_MINIMUM = 231,
  KVF_OL_MAXIMUM = 232,
  KVF_OL_TAG_LIMIT = 233
};

// The binary tag word of a container carries this bit.
constexpr uint32_t KVF_OL_CONTAINER = 0x1000000;
// The directory's end entry in the binary form.
constexpr uint32_t KVF_OL_DIRECTORY_END = 0xFFFFFF;

enum {
  KVF_OL_ERROR_PSCURVE_TYPE = 11145,
  KVF_OL_ERROR_PSCURVE_ORDER = 11146,
  KVF_OL_ERROR_CURVE_TYPE = 11147,
  KVF_OL_ERROR_CURVE_ORDER = 11148,
  KVF_OL_ERROR_SURFACE_TYPE = 11149,
  KVF_OL_ERROR_OPEN = 11144,
  KVF_OL_ERROR_REWRITE = 11150,
  KVF_OL_ERROR_SECTION0 = 11151,
  KVF_OL_ERROR_SECTION1 = 11152,
  KVF_OL_ERROR_SECTION2 = 11153,
  KVF_OL_ERROR_SECTION3 = 11154,
  KVF_OL_ERROR_COPYRIGHT = 11161,
};

// Names of the one-byte curve and surface type codes.
extern const char *const kvfOlCurveTypeNames[8];
extern const char *const kvfOlSurfaceTypeNames[10];

// The keyword of a tag id (null for 179 and out of range); 1 for containers.
const char *kvfOlKeyword(int tag);
int kvfOlIsContainer(int tag);

struct kvfOlWriter {
  char *path; // owned
  kvfFile *output;
  kvfAssembly *assembly;
  kvfShape *shape;
  kotGroup *shapeMesh;
  kfuFile *file;
  kpgAttributeList attributes; // the table: every attribute met in the shape
  int version;                 // 1..6
  int major, minor;
  int sectionCount;
  int slotCount;
  int64_t offsets[6];
  uint32_t words[6];
  int32_t regions, wireframes, surfaces, loops, edges;
  int32_t curveNumbers, curvesWritten, psNumbers, psWritten;
  uint32_t presence;
  int indent;
  int compact;
  int skipSecondary;
  int direct;
  int thumbnail;
  int ascii;
  int width; // geometry width: 4 or 8
  // Symbols: converted text -> index (-1 while seen once), in index order.
  std::unordered_map<std::string, int32_t> symbolIndex;
  std::vector<std::string> symbols;
  uint64_t symbolBytes;
  // Marks of appearances (-3 unused, -2 used, -1 first face, then the table
  // index) and the numbers of materials and textures written.
  std::unordered_map<const kappAppearance *, int32_t> appearanceMarks;
  std::unordered_map<const void *, int32_t> materialNumbers;
  std::unordered_map<const void *, int32_t> textureNumbers;
  int failed; // a write or size failure since the last check
};

// ---------------------------------------------------------------------------
// Entry points and the file
// ---------------------------------------------------------------------------

// The version entry points (kvfOlV6ShapeWrite .. kvfOlV9ShapeWrite,
// kvfQxtShapeWrite) are declared with the other shape writers in kvf.h.
int kvfOlShapeWrite(kvfFile *file, kvfAssembly *assembly, int version);
int kvfOlShapeWriteOpen(kvfOlWriter *writer, kvfFile *file, kvfAssembly *assembly, int version);
int kvfOlHeaderWrite(kvfOlWriter *writer);
int kvfOlHeaderRewrite(kvfOlWriter *writer);
void kvfOlWriterFree(kvfOlWriter *writer);
int kvfOlSection0Write(kvfOlWriter *writer);
int kvfOlSection1Write(kvfOlWriter *writer);
int kvfOlSection2Write(kvfOlWriter *writer);
int kvfOlSection3Write(kvfOlWriter *writer);

// Starts a section: a new gzip member (binary form), its directory slot, and
// the section record with its number. 0, or -1 after error `code`.
int ikvfOlSectionStart(kvfOlWriter *writer, int number, int code);
int ikvfOlSectionEnd(kvfOlWriter *writer);

// ---------------------------------------------------------------------------
// Primitives: keyword by tag id, id -1 for none
// ---------------------------------------------------------------------------

int ikvfOlBegin(kvfOlWriter *writer, int tag, uint64_t size, int id);
int ikvfOlEnd(kvfOlWriter *writer, int tag);
int ikvfOlU8(kvfOlWriter *writer, int tag, int id, uint32_t value);
int ikvfOlU16(kvfOlWriter *writer, int tag, int id, uint32_t value);
int ikvfOlI32(kvfOlWriter *writer, int tag, int id, int32_t value);
int ikvfOlFloat(kvfOlWriter *writer, int tag, int id, float value);
int ikvfOlEnum(kvfOlWriter *writer, int tag, int id, int code, const char *const *names);
int ikvfOlU8Array(kvfOlWriter *writer, int tag, int id, int n, const uint8_t *values);
int ikvfOlIntArray(kvfOlWriter *writer, int tag, int id, int64_t n, const int32_t *values);
int ikvfOlFloatArray(kvfOlWriter *writer, int tag, int id, int64_t n, const float *values);
int ikvfOlDoubleArray(kvfOlWriter *writer, int tag, int id, int n, const double *values);
// Doubles through the file's geometry width.
int ikvfOlGeometry(kvfOlWriter *writer, int tag, int id, int n, const double *values);
int ikvfOlString(kvfOlWriter *writer, int tag, int id, const char *text);
// A string already in the output character set (null: absent).
int ikvfOlStringBytes(kvfOlWriter *writer, int tag, int id, const std::string *bytes);
int ikvfOlSymbolString(kvfOlWriter *writer, int tag, int id, const char *text);

// Sizes of strings as written (length field, bytes and zero byte).
uint64_t ikvfOlStringSize(const kvfOlWriter *writer, const char *text);
uint64_t ikvfOlSymbolSize(const kvfOlWriter *writer, const char *text);
// The text in the output character set (empty optional when it cannot be
// converted or is absent).
bool ikvfOlConvert(const char *text, std::string *out);

// Symbols: offered during the survey, tokens while writing.
void ikvfOlSymbolAdd(kvfOlWriter *writer, const char *text);
uint32_t ikvfOlSymbolToken(const kvfOlWriter *writer, const char *text);

// ---------------------------------------------------------------------------
// Survey, section 0 and the shared records
// ---------------------------------------------------------------------------

void ikvfOlSurvey(kvfOlWriter *writer);
int ikvfOlAppearanceIndex(const kvfOlWriter *writer, const kappAppearance *appearance);
int ikvfOlAttributeUseWrite(kvfOlWriter *writer, const kpgAttributeList *list);
int ikvfOlLineStyleRefWrite(kvfOlWriter *writer, const kglEdgeLineStyle *style);
int ikvfOlEdgeLineStylesWrite(kvfOlWriter *writer);
int ikvfOlAttributeTableWrite(kvfOlWriter *writer);
int ikvfOlFeatureWrite(kvfOlWriter *writer, const kglFeature *feature);
int ikvfOlMassPropertyWrite(kvfOlWriter *writer);
int ikvfOlShapeTolerancesWrite(kvfOlWriter *writer);
int ikvfOlAppearanceWrite(kvfOlWriter *writer, const kappAppearance *appearance, int index);
int ikvfOlMaterialWrite(kvfOlWriter *writer, const kappMaterial *material);
int ikvfOlTextureWrite(kvfOlWriter *writer, const kappTexture *texture);

// ---------------------------------------------------------------------------
// Topology, geometry and meshes
// ---------------------------------------------------------------------------

void ikvfOlCurveIdReset(kglCurve *curve);
int32_t ikvfOlCurveNumber(kvfOlWriter *writer, kglCurve *curve);
int32_t ikvfOlPsCurveNumber(kvfOlWriter *writer, kglCurve *curve);
int ikvfOlFaceWrite(kvfOlWriter *writer, kglFace *face);
int ikvfOlEdgeListWrite(kvfOlWriter *writer, kglEdgeList *list);
int ikvfOlWireframeWrite(kvfOlWriter *writer, kglWireframe *wireframe);
int ikvfOlEdgeWrite(kvfOlWriter *writer, kglEdge *edge);
int ikvfOlLoopWrite(kvfOlWriter *writer, kglLoop *loop, int outer, int primary, int secondary);
int ikvfOlGeomPointWrite(kvfOlWriter *writer, kglDatumPoint *point);
int ikvfOlDatumPointWrite(kvfOlWriter *writer, kglDatumPoint *point);
int ikvfOlDatumAxisWrite(kvfOlWriter *writer, kglDatumAxis *axis);
int ikvfOlDatumCsysWrite(kvfOlWriter *writer, kglDatumCsys *csys);
int ikvfOlCurveWrite(kvfOlWriter *writer, kglCurve *curve);
int ikvfOlPsCurveWrite(kvfOlWriter *writer, kglCurve *curve);
int ikvfOlSurfaceWrite(kvfOlWriter *writer, kglSurface *surface, kglSurface *secondary);
// Geometry bytes (the type code, flag word, type fields, offset and ranges;
// 1 for an absent surface or one of unknown type) and the surfaceFlag word.
int64_t ikvfOlSurfaceSize(const kvfOlWriter *writer, const kglSurface *surface, uint32_t *flags);
// The curves a surface holds (extrude and revolve one, ruled two) into
// curves; their count, 0 for the other types.
int ikvfOlSurfaceCurves(const kglSurface *surface, kglCurve *curves[2]);
int ikvfOlMeshWrite(kvfOlWriter *writer, kotLodGroup *mesh);
// The markup records of a shell, and of one markup.
int ikvfOlMarkupsWrite(kvfOlWriter *writer, kglShell *shell);
int ikvfOlMarkupWrite(kvfOlWriter *writer, kglMarkup *markup);
// Markup text in the forms of versions 6 (codes turned into its escapes,
// errors 11140 to 11143 reported) and 7 ("%1SD" and "%1SP" as single bytes).
std::string ikvfOlMarkupTextToV6(const char *text);
std::string ikvfOlMarkupTextToV7(const char *text);

// Surface number slot (the surface record keeps a pointer-wide slot).
inline int32_t ikvfOlSurfaceId(const kglSurface *s) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(s->id));
}
inline void ikvfOlSetSurfaceId(kglSurface *s, int32_t id) {
  s->id = reinterpret_cast<void *>(static_cast<intptr_t>(id));
}

// ---------------------------------------------------------------------------
// Mass properties of a shape (area, volume, centre of mass) from the finest
// level of its tessellation.
// ---------------------------------------------------------------------------

struct kvfMassPropsAccum {
  int mode; // 1 area, 2 volume, 4 centre of mass, 8 use vertex normals
  int objectHasNormals;
  double flatArea, areaCorrection;
  double flatVolume, volumeCorrection;
  double reference[3]; // apex of every tetrahedron
  double moments[3];   // first moments about the reference point, times 4
};

// kvfAssemblyCalcMassProps is declared with the shape preparation in kvf.h.
void kvfMassPropsAddLodGroup(kvfMassPropsAccum *acc, kotLodGroup *group);
void kvfMassPropsAddTriangle(kvfMassPropsAccum *acc, kotTriangle *triangle);
