// The OL geometry file as a container: the vocabulary, the two record
// encodings (binary and text), strings and symbol tokens, the file's magic,
// header and section directory, one gzip member per section, the header
// rewrite with the final offsets, and the version entry points.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kvf_ol.h"

namespace {

// Writes one shape as a geometry file in either binary or text, with the same calls serving both
// forms: every primitive branches on writer->ascii. kvfOlShapeWrite drives the sequence of open,
// provisional header, sections and, for binary, a header rewrite with real offsets. The
// kvfOlWriter passed through all calls holds the shared state: indentation, section offsets, the
// symbol table and the failure flag. Binary sizes are stated before the content, so each size
// function must agree byte for byte with its writer, and symbols must be collected before any size
// is computed.
const char *const kKeywords[232] = {"end",
                                    "header",
                                    "section",
                                    "attribute",
                                    "attributeVisibility",
                                    "material",
                                    "texture",
                                    "appearance",
                                    "body",
                                    "massProperty",
                                    "attributeUse",
                                    "region",
                                    "shell",
                                    "face",
                                    "curveList",
                                    "wireframe",
                                    "loop",
                                    "coedge",
                                    "edge",
                                    "surface",
                                    "curve",
                                    "pscurve",
                                    "polyform",
                                    "lod",
                                    "mesh",
                                    "trifan",
                                    "tristrip",
                                    "triangle",
                                    "polyline",
                                    "line",
                                    "notused1",
                                    "notused2",
                                    "note",
                                    "dimension",
                                    "tolerance",
                                    "surfaceFinish",
                                    "datumFaceLabel",
                                    "datumCurveLabel",
                                    "leaderLine",
                                    "edgeList",
                                    "point",
                                    "geompoint",
                                    "copyright",
                                    "attributeRule",
                                    "feature",
                                    "datumPoint",
                                    "datumAxis",
                                    "datumCsys",
                                    "datumPointLabel",
                                    "datumAxisLabel",
                                    "datumCsysLabel",
                                    "ambientColor",
                                    "appearanceLock",
                                    "axis",
                                    "axisX",
                                    "axisY",
                                    "axisZ",
                                    "bodyType",
                                    "boundingBox",
                                    "bumpTexture",
                                    "centerOfMass",
                                    "centerOfMassSet",
                                    "circle",
                                    "clampU",
                                    "clampV",
                                    "color",
                                    "composite",
                                    "cone",
                                    "controlPoint",
                                    "controlPointCount",
                                    "controlPointCountU",
                                    "controlPointCountV",
                                    "curve1",
                                    "curve2",
                                    "curveCount",
                                    "curveFlag",
                                    "curveRange",
                                    "cylinder",
                                    "decalOffset",
                                    "degenerate",
                                    "density",
                                    "densitySet",
                                    "detailMap",
                                    "diffuseColor",
                                    "diffuseModulate",
                                    "diffuseTexture",
                                    "direction",
                                    "edgeCount",
                                    "edgeSense",
                                    "ellipse",
                                    "emissiveColor",
                                    "endArrowStyle",
                                    "environmentTexture",
                                    "extrude",
                                    "flags",
                                    "id",
                                    "imageMap",
                                    "inertiaTensor",
                                    "inertiaTensorSet",
                                    "knot",
                                    "knotCount",
                                    "knotCountU",
                                    "knotCountV",
                                    "knotU",
                                    "knotV",
                                    "lineStyle",
                                    "loopCount",
                                    "magnify",
                                    "majorAxisX",
                                    "majorAxisY",
                                    "majorAxisZ",
                                    "mapping",
                                    "mappingU",
                                    "mappingV",
                                    "mass",
                                    "massSet",
                                    "materialName",
                                    "matrix",
                                    "matrixSet",
                                    "minify",
                                    "minorAxisX",
                                    "minorAxisY",
                                    "minorAxisZ",
                                    "name",
                                    "none",
                                    "notice",
                                    "nurb",
                                    "offset",
                                    "opacity",
                                    "opacityTexture",
                                    "order",
                                    "orderU",
                                    "orderV",
                                    "outerLoop",
                                    "placement",
                                    "plane",
                                    "pointCount",
                                    "pointStyle",
                                    "primary",
                                    "primaryPSCurve",
                                    "pscurveCount",
                                    "range",
                                    "rangeU",
                                    "rangeV",
                                    "rational",
                                    "reference",
                                    "referenceSet",
                                    "regionCount",
                                    "renderPlane",
                                    "revolve",
                                    "ruled",
                                    "scaleZ",
                                    "secondary",
                                    "secondaryPSCurve",
                                    "sectionCount",
                                    "sectionNumber",
                                    "specularColor",
                                    "specularPower",
                                    "sphere",
                                    "startArrowStyle",
                                    "surfaceArea",
                                    "surfaceAreaSet",
                                    "surfaceFlag",
                                    "surfaceSense",
                                    "switchIn",
                                    "switchOut",
                                    "text",
                                    "torus",
                                    "transition",
                                    "type",
                                    "value",
                                    "valueCount",
                                    "vertex",
                                    "vertexCount",
                                    "vertexType",
                                    "volume",
                                    "volumeSet",
                                    "weight",
                                    "wireframeCount",
                                    "backward",
                                    "defaultLoop",
                                    "degree",
                                    "degreeU",
                                    "degreeV",
                                    "drawType",
                                    "end0Type",
                                    "end1Type",
                                    "endSize",
                                    "forward",
                                    "leader",
                                    "leaderLod",
                                    "markup",
                                    "normal",
                                    "prefer",
                                    "pslist",
                                    "resolution",
                                    "secondarySurface",
                                    "textLod",
                                    "to",
                                    "massPropertyDouble",
                                    "curveRangeDouble",
                                    "datumPointDouble",
                                    "datumAxisDouble",
                                    "datumCsysDouble",
                                    "shapeTolerances",
                                    "modelTolerance",
                                    "maxEdgeLengthTol",
                                    "maxEdgeAngleTol",
                                    "maxChordHeightTol",
                                    "property",
                                    "symbols",
                                    "version",
                                    "majorVersion",
                                    "minorVersion",
                                    "path",
                                    "meshIndex",
                                    "markupText",
                                    "textHeight",
                                    "rotationAngle",
                                    "edgelinestyle",
                                    "patterndef",
                                    "patterndeflen",
                                    "thickness",
                                    "startoffset",
                                    "endoffset",
                                    "startstyle",
                                    "endstyle",
                                    "vertexAttribute",
                                    "stride",
                                    "dataType",
                                    "minimum",
                                    "maximum"};

// These are tag numbers, not positions in kKeywords; from 180 up, a tag's name sits one slot
// lower. Adding or removing a tag changes the flag in its binary record word and whether eight
// closing bytes follow it.
constexpr int kContainers[] = {2,  8,  11, 12, 13,  14,  15,  16,  18,  22, 23, 24,
                               30, 32, 33, 34, 35,  36,  37,  39,  41,  44, 45, 46,
                               47, 48, 49, 50, 202, 203, 204, 212, 217, 228};

// ---- raw output --------------------------------------------------------------------------

int fail(kvfOlWriter *writer) {
  // The flag stays set once raised, and the -1 lets callers fail and return in one statement.
  writer->failed = 1;
  return -1;
}

// Binary output, the magic and the packed arrays go through here, so a short write marks the
// writer as failed at one point.
int bytes(kvfOlWriter *writer, const void *data, int64_t n) {
  if (kfuFileWriteArray(writer->file, n, 1, data) < 0) return fail(writer);
  return 0;
}

// Copies the value's memory as it stands, so the width on disk is that of T and no byte order
// conversion is made. Callers cast to choose the field width.
template <typename T>
int value(kvfOlWriter *writer, T v) {
  return bytes(writer, &v, sizeof v);
}

// The indentation of a text line: at least one space.
int margin(const kvfOlWriter *writer) { return writer->indent > 0 ? writer->indent : 1; }

// The line is handed over as a C string, so anything after an embedded zero byte would not reach
// the file.
int text(kvfOlWriter *writer, const std::string &line) {
  if (kfuFileWriteString(writer->file, line.c_str()) < 0) return fail(writer);
  return 0;
}

// "<indent>keyword (id) { " or "<indent>keyword { ".
std::string head(const kvfOlWriter *writer, int tag, int id) {
  // A negative id leaves out the parentheses, while id 0 is printed. With indent 0, tag 0 and id 3
  // the result is " end (3) { ".
  std::string line(static_cast<size_t>(margin(writer)), ' ');
  line += kvfOlKeyword(tag) ? kvfOlKeyword(tag) : "?";
  if (id >= 0) line += " (" + std::to_string(id) + ")";
  return line + " { ";
}

// Both formats give six significant digits, because the l modifier has no effect on %g in printf:
// 1234567.0 becomes 1.23457e+06 either way. Text output therefore carries less precision than the
// binary doubles.
std::string number(double v, bool single) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, single ? "%g" : "%lg", v);
  return buffer;
}

// A text array line: values joined by ", ", a space before the brace.
template <typename T, typename F>
int textArray(kvfOlWriter *writer, int tag, int id, int64_t n, const T *values, F format) {
  // The values 1, 2 and 3 give "{ 1, 2, 3 }". With n equal to 0 the loop adds nothing and the line
  // still closes properly as "{ }".
  std::string line = head(writer, tag, id);
  for (int64_t i = 0; i < n; ++i) line += format(values[i]) + (i + 1 < n ? ", " : " ");
  return text(writer, line + "}\n");
}

// Puts a backslash before each quote and backslash so that a quoted text string can be read back
// unambiguously: a"b becomes a\"b. Other characters, line breaks included, pass through unchanged.
std::string escaped(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The length must exceed four, so a path that consists of the placeholder alone does not match.
bool endsWithPlaceholder(const std::string &path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".???") == 0;
}

} // namespace

// When such a table is passed to ikvfOlEnum, the position is the code: text prints the name and
// binary stores the position as one byte. Reordering entries would make the two forms disagree.
const char *const kvfOlCurveTypeNames[8] = {"none",    "circle", "composite", "degenerate",
                                            "ellipse", "line",   "nurb",      "polyline"};
const char *const kvfOlSurfaceTypeNames[10] = {"none",  "cone",    "cylinder", "extrude", "nurb",
                                               "plane", "revolve", "ruled",    "sphere",  "torus"};

// Maps a tag to its name, or to null when the tag is out of range or is 179, which has no name.
// Tags above the gap shift down by one: 178 reads slot 178, 180 reads slot 179, and 232 reads the
// last slot, 231.
const char *kvfOlKeyword(int tag) {
  if (tag < 0 || tag > 232 || tag == 179) return nullptr;
  return kKeywords[tag < 179 ? tag : tag - 1];
}

// ikvfOlBegin and ikvfOlEnd both ask this function, which keeps the container flag in a record's
// first word in step with the closing bytes after it.
int kvfOlIsContainer(int tag) {
  for (int c : kContainers)
    if (c == tag) return 1;
  return 0;
}

// ---- primitives --------------------------------------------------------------------------

int ikvfOlBegin(kvfOlWriter *writer, int tag, uint64_t size, int id) {
  if (writer->ascii) {
    std::string line(static_cast<size_t>(margin(writer)), ' ');
    line += kvfOlKeyword(tag);
    if (id >= 0) line += " (" + std::to_string(id) + ")";
    // Raised after the opening line has been built, so only the content moves right. Starting from
    // indent 0, the nesting levels print with 1, 2 and 4 spaces, since margin never returns less
    // than one.
    writer->indent += 2;
    return text(writer, line + " {\n");
  }
  // Sizes are counted wide and must fit the record's 32-bit field.
  if (size > UINT32_MAX) {
    kpgError(1, 1, "Record [%s] of %" PRIu64 " bytes does not fit an ol file\n", kvfOlKeyword(tag),
             size);
    return fail(writer);
  }
  // The flag shares the word with the tag, so a reader must mask it off to get the tag number.
  uint32_t word = static_cast<uint32_t>(tag) | (kvfOlIsContainer(tag) ? KVF_OL_CONTAINER : 0);
  if (value(writer, word) < 0) return -1;
  return value(writer, static_cast<uint32_t>(size));
}

// In text the indent drops first, which lines the closing brace up with its opening line. In
// binary a non-container record needs no closing, since its size already bounds it.
int ikvfOlEnd(kvfOlWriter *writer, int tag) {
  if (writer->ascii) {
    writer->indent -= 2;
    return text(writer, std::string(static_cast<size_t>(margin(writer)), ' ') + "}\n");
  }
  if (!kvfOlIsContainer(tag)) return 0;
  // Eight zero bytes have the shape of a record header with tag 0, whose keyword is "end", and
  // size 0.
  static const unsigned char end[8] = {};
  return bytes(writer, end, 8);
}

// Binary stores just the bare value as a field of the record opened before it; tag and id appear
// in text alone. The value is cut to its low eight bits there, so 300 prints as 300 in text but is
// stored as 44.
int ikvfOlU8(kvfOlWriter *writer, int tag, int id, uint32_t v) {
  if (writer->ascii) return text(writer, head(writer, tag, id) + std::to_string(v) + " }\n");
  return value(writer, static_cast<uint8_t>(v));
}

// Works like ikvfOlU8 with a two-byte field: values up to 65535 are kept whole, and 70000 would be
// stored as 4464.
int ikvfOlU16(kvfOlWriter *writer, int tag, int id, uint32_t v) {
  if (writer->ascii) return text(writer, head(writer, tag, id) + std::to_string(v) + " }\n");
  return value(writer, static_cast<uint16_t>(v));
}

// Occupies four bytes in binary. It carries counts, section numbers and other fields where a
// negative value must survive in both forms.
int ikvfOlI32(kvfOlWriter *writer, int tag, int id, int32_t v) {
  if (writer->ascii) return text(writer, head(writer, tag, id) + std::to_string(v) + " }\n");
  return value(writer, v);
}

// Text widens the float to double for formatting, while binary keeps its four bytes exactly.
int ikvfOlFloat(kvfOlWriter *writer, int tag, int id, float v) {
  if (writer->ascii) return text(writer, head(writer, tag, id) + number(v, true) + " }\n");
  return value(writer, v);
}

// The code must be a valid index into names, because text mode reads names[code] without a range
// check. Binary does not touch the table and keeps the low eight bits of the code.
int ikvfOlEnum(kvfOlWriter *writer, int tag, int id, int code, const char *const *names) {
  if (writer->ascii) return text(writer, head(writer, tag, id) + names[code] + " }\n");
  return value(writer, static_cast<uint8_t>(code));
}

// No element count is written in either form; a reader has to learn n from another field. The same
// holds for the other array writers.
int ikvfOlU8Array(kvfOlWriter *writer, int tag, int id, int n, const uint8_t *values) {
  if (writer->ascii)
    return textArray(writer, tag, id, n, values, [](uint8_t v) { return std::to_string(v); });
  return bytes(writer, values, n);
}

// The count is 64-bit, so the multiplication by four is also done in 64 bits and large meshes do
// not overflow it.
int ikvfOlIntArray(kvfOlWriter *writer, int tag, int id, int64_t n, const int32_t *values) {
  if (writer->ascii)
    return textArray(writer, tag, id, n, values, [](int32_t v) { return std::to_string(v); });
  return bytes(writer, values, n * 4);
}

int ikvfOlFloatArray(kvfOlWriter *writer, int tag, int id, int64_t n, const float *values) {
  if (writer->ascii)
    return textArray(writer, tag, id, n, values, [](float v) { return number(v, true); });
  return bytes(writer, values, n * 4);
}

int ikvfOlDoubleArray(kvfOlWriter *writer, int tag, int id, int n, const double *values) {
  if (writer->ascii)
    return textArray(writer, tag, id, n, values, [](double v) { return number(v, false); });
  // Widened before multiplying: an int product would overflow once n reaches 268435456, where the
  // byte count is 2^31.
  return bytes(writer, values, static_cast<int64_t>(n) * 8);
}

// Writes coordinates at the precision chosen for the file. Binary takes n * writer->width bytes,
// so the enclosing record's size must be counted with the same width: three values take 12 bytes
// at width 4 and 24 at width 8.
int ikvfOlGeometry(kvfOlWriter *writer, int tag, int id, int n, const double *values) {
  if (writer->ascii || writer->width == 8) return ikvfOlDoubleArray(writer, tag, id, n, values);
  for (int i = 0; i < n; ++i)
    if (value(writer, static_cast<float>(values[i])) < 0) return -1;
  return 0;
}

// Returns false for a null source or a failed conversion and leaves *out as it was. The sizing and
// writing functions all convert through here, which keeps their byte counts equal as long as the
// output character set does not change between them.
bool ikvfOlConvert(const char *source, std::string *out) {
  if (!source) return false;
  int length = 0;
  char *converted = kpgStringConvert(kpgCharSetGetOutput(), kpgCharSetGetKapi(), source, &length);
  if (!converted) return false;
  // Assigned by length before the converter's buffer is freed, so the caller holds its own copy.
  out->assign(converted, static_cast<size_t>(length));
  std::free(converted);
  return true;
}

// Counts the binary form written by ikvfOlStringBytes: a 4-byte length, the converted characters
// and a terminator, so "abc" takes 8 bytes. An absent string takes just the length field. The
// count is made after conversion because that can change the number of bytes.
uint64_t ikvfOlStringSize(const kvfOlWriter *, const char *source) {
  std::string s;
  return ikvfOlConvert(source, &s) ? 4 + s.size() + 1 : 4;
}

int ikvfOlString(kvfOlWriter *writer, int tag, int id, const char *source) {
  std::string s;
  bool ok = ikvfOlConvert(source, &s);
  // A null pointer marks a missing or unconvertible string, which keeps it distinct from a string
  // that converted to no characters.
  return ikvfOlStringBytes(writer, tag, id, ok ? &s : nullptr);
}

// Takes characters that are already converted. The binary length includes the terminator, so "abc"
// is stored as 4 followed by four bytes, and length 0 means absent. In text an absent string
// leaves the braces without quotes.
int ikvfOlStringBytes(kvfOlWriter *writer, int tag, int id, const std::string *encoded) {
  // A static object gives the reference something lasting to bind to when there is no string, and
  // avoids a copy when there is one.
  static const std::string none;
  bool ok = encoded != nullptr;
  const std::string &s = ok ? *encoded : none;
  if (writer->ascii)
    return text(writer, head(writer, tag, id) + (ok ? "\"" + escaped(s) + "\"" : "") + " }\n");
  // The length field is a signed 32-bit number, so a string too long for it is written as absent.
  if (!ok || s.size() + 1 > INT32_MAX) return value(writer, static_cast<int32_t>(0));
  if (value(writer, static_cast<int32_t>(s.size() + 1)) < 0) return -1;
  return bytes(writer, s.c_str(), static_cast<int64_t>(s.size()) + 1);
}

// ---- symbols -----------------------------------------------------------------------------

void ikvfOlSymbolAdd(kvfOlWriter *writer, const char *source) {
  std::string s;
  if (writer->ascii || writer->direct || !ikvfOlConvert(source, &s) || s.size() <= 2) return;
  auto found = writer->symbolIndex.find(s);
  if (found == writer->symbolIndex.end()) {
    writer->symbolIndex.emplace(s, -1);
    return;
  }
  if (found->second >= 0) return;
  // The index is taken before the push, so it equals the position the string is about to get.
  found->second = static_cast<int32_t>(writer->symbols.size());
  writer->symbols.push_back(s);
  // Five bytes of overhead, a 4-byte length and a terminator, follow the same count as
  // ikvfOlStringSize.
  writer->symbolBytes += s.size() + 5;
}

// Encodes a string reference in one word. 0 means absent or empty, an odd token is a table index
// times two plus one, and an even token is twice the inline length with its terminator. Index 3
// gives 7, and an inline "abc" gives 8. The cases cannot collide, because the smallest inline
// token is 4.
uint32_t ikvfOlSymbolToken(const kvfOlWriter *writer, const char *source) {
  std::string s;
  if (writer->ascii || !ikvfOlConvert(source, &s) || s.empty()) return 0;
  auto found = writer->symbolIndex.find(s);
  // A string seen just once is in the map with -1, so finding it is not enough; it needs a real
  // index to be written as a reference.
  if (!writer->direct && found != writer->symbolIndex.end() && found->second >= 0)
    return static_cast<uint32_t>(found->second) * 2 + 1;
  return static_cast<uint32_t>((s.size() + 1) * 2);
}

// Must match what ikvfOlSymbolString writes in binary. A table reference or an absent string costs
// the 4-byte token alone, while an inline "abc" costs 4 + 8 / 2 = 8 bytes.
uint64_t ikvfOlSymbolSize(const kvfOlWriter *writer, const char *source) {
  uint32_t token = ikvfOlSymbolToken(writer, source);
  return token == 0 || (token & 1) ? 4 : 4 + token / 2;
}

// Text has no symbol table, so the string is quoted in place. In binary the token goes first, and
// characters follow only when it is even and not zero.
int ikvfOlSymbolString(kvfOlWriter *writer, int tag, int id, const char *source) {
  if (writer->ascii) return ikvfOlString(writer, tag, id, source);
  uint32_t token = ikvfOlSymbolToken(writer, source);
  if (value(writer, token) < 0) return -1;
  if (token == 0 || (token & 1)) return 0;
  std::string s;
  ikvfOlConvert(source, &s);
  // Half the token is the converted length plus one, so the terminator supplied by c_str() is
  // written too.
  return bytes(writer, s.c_str(), static_cast<int64_t>(token / 2));
}

// ---- sections ----------------------------------------------------------------------------

int ikvfOlSectionStart(kvfOlWriter *writer, int number, int code) {
  ikvfFrame().progressTick();
  // Checked before the file or the arrays are touched: at most five sections can be recorded.
  if (writer->slotCount >= 5) return fail(writer);
  if (!writer->ascii || writer->direct) {
    int64_t start = 0;
    int switched = writer->direct
                       ? kfuFileWriteReopenAppend(writer->file, KFU_COMPRESSED, -1, &start)
                       : kfuFileWriteReopen(writer->file, KFU_COMPRESSED, -1, &start);
    if (switched < 0) {
      kpgError(writer->direct ? KVF_OL_ERROR_SECTION0 : code, 1,
               writer->direct ? "Failed to start writing ol section for CGF\n"
                              : "Failed to start writing ol section\n");
      return fail(writer);
    }
    // Text output that is not direct skips this, which does no harm because text headers keep
    // their provisional offsets.
    writer->offsets[writer->slotCount] = start;
  }
  // The same word as the section record's own idea of a container: the section number with the
  // flag added in binary. The slot is counted here, so slots follow the order in which sections
  // are written.
  writer->words[writer->slotCount++] =
      static_cast<uint32_t>(number) | (writer->ascii ? 0 : KVF_OL_CONTAINER);
  // The size 4 covers the section number field alone. The records nested in the section are not
  // counted in it and are bounded by the closing bytes instead.
  if (ikvfOlBegin(writer, KVF_OL_SECTION, 4, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_SECTION_NUMBER, -1, number) < 0)
    return -1;
  return 0;
}

// Closes the record but not the compressed stretch; the next section start or the header rewrite
// ends that by reopening the file.
int ikvfOlSectionEnd(kvfOlWriter *writer) { return ikvfOlEnd(writer, KVF_OL_SECTION); }

// ---- the file ----------------------------------------------------------------------------

char *ikvfShapeFilePath(kvfFile *file, const char *name, const char *extension) {
  if (!name) return nullptr;
  char *joined =
      kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir, name, nullptr);
  if (!joined) return nullptr;
  std::string path = joined;
  std::free(joined);
  if (endsWithPlaceholder(path)) path.replace(path.size() - 4, 4, extension);
  return ikvfInsideOrRefused(ikvfDup(path), file->outputDir, name);
}

namespace {

// Picks the format version for a thumbnail from a numeric setting: 900 gives 2, 1100 gives 5, and
// 1300 gives 6 if annotation output is on, else 5. When the setting is missing, the large default
// takes the last two choices. Versions 3 and 4 are not produced here.
int mappedThumbnailVersion(kvfFile *file) {
  int q = ikvfInt(file, "outputQxLens", 2147483647);
  if (q < 800) return 1;
  if (q < 1000) return 2;
  if (q < 1200 || !(file->outputFlags & KVF_OUTPUT_ANNOTATION)) return 5;
  return 6;
}

// Reads output, assembly and thumbnail from the writer, so kvfOlShapeWriteOpen has to set these
// before the call.
char *shapePath(kvfOlWriter *writer) {
  return ikvfShapeFilePath(writer->output, writer->assembly->shapeFileName,
                           writer->thumbnail ? ".qxt" : ".ol");
}

const char *magic(const kvfOlWriter *writer) {
  static const char *const plain[] = {"KSN-OL06", "KSN-OL07", "KSN-OL07",
                                      "KSN-OL07", "KSN-OL08", "KSN-OL09"};
  static const char *const marked[] = {"KSN-OL06", "KSN+OL07", "KSN+OL07",
                                       "KSN+OL07", "KSN+OL08", "KSN+OL09"};
  bool copyright = writer->shape->copyrights != nullptr;
  return (copyright ? marked : plain)[writer->version - 1];
}

void tick() { ikvfFrame().progressTick(); }

} // namespace

// Fills the writer, opens the file, writes the opening bytes and surveys the shape. On -1 the file
// may still be open, so the caller must run kvfOlWriterFree whether this succeeds or not.
int kvfOlShapeWriteOpen(kvfOlWriter *writer, kvfFile *file, kvfAssembly *assembly, int version) {
  writer->version = version;
  if (!file || !assembly || !assembly->shape) return -1;
  // 7 is a request for a thumbnail rather than a format version. It is replaced here, before the
  // version is compared or used as an index.
  if (version == 7) {
    writer->version = mappedThumbnailVersion(file);
    writer->thumbnail = 1;
  }
  writer->ascii = (file->outputFlags & KVF_OUTPUT_ASCII_OL) != 0;
  writer->direct = (file->modeFlags & KVF_MODE_DIRECT) != 0;
  if (!writer->direct) {
    if (assembly->shape->copyrights && writer->version == 1) {
      kpgError(KVF_OL_ERROR_COPYRIGHT, 1,
               "Attempt to write copyrighted OL file to unsupported format\n");
      return -1;
    }
    writer->compact = ikvfInt(file, "compactOLSize", 0);
    writer->skipSecondary = ikvfInt(file, "skipSecondaryRep", 0);
  }
  tick();
  writer->output = file;
  writer->assembly = assembly;
  writer->shape = assembly->shape;
  writer->shapeMesh = assembly->shape->meshGroup;
  // The comma keeps both assignments under the condition. Version 5 is labelled 8.2 and version 6
  // is labelled 9.2 in the version record; older versions write no such record.
  if (writer->version >= 5) writer->major = writer->version == 5 ? 8 : 9, writer->minor = 2;
  writer->path = shapePath(writer);
  // This choice sets the byte width of the values written by ikvfOlGeometry in binary, so it must
  // be fixed before sizes are counted.
  writer->width = (file->modeFlags & KVF_MODE_DOUBLE) ? 8 : 4;
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing Shape for Assembly [%s] to OL v6 file [%s]\n",
               ikvfShow(assembly->name), ikvfShow(writer->path));
  if (writer->path) kpgFileNameCreatePath(writer->path, 0);
  writer->file = writer->path
                     ? kfuFileOpenWrite(writer->path, writer->ascii ? KFU_TEXT | KFU_C_LOCALE : 0)
                     : nullptr;
  if (!writer->file) {
    kpgError(KVF_OL_ERROR_OPEN, 1, "Failed to open output file [%s]\n", ikvfShow(writer->path));
    std::free(writer->path);
    // Cleared because kvfOlWriterFree also frees the path, and the caller runs it after a failed
    // open.
    writer->path = nullptr;
    return -1;
  }
  // In binary the magic and "BL" take exactly 10 bytes, the position to which kvfOlHeaderRewrite
  // returns. Changing this length means changing that position too.
  if (bytes(writer, magic(writer), 8) < 0 ||
      (writer->ascii ? text(writer, "A \n") : bytes(writer, "BL", 2)) < 0)
    return -1;
  // Runs last, once the version, width, output form and shape it may depend on are in place, and
  // before the header or a section is written.
  ikvfOlSurvey(writer);
  return 0;
}

namespace {

// An entry is a section word and a file offset, 8 bytes in binary. Header write and rewrite share
// it, which keeps their entries the same size.
int directoryEntry(kvfOlWriter *writer, int32_t word, int32_t offset) {
  int32_t pair[2] = {word, offset};
  return ikvfOlIntArray(writer, KVF_OL_SECTION, -1, 2, pair);
}

// Counts the low five presence bits, one per possible directory entry: 0x13 gives 3.
int presentSections(const kvfOlWriter *writer) {
  int n = 0;
  for (int bit = 0; bit < 5; ++bit) n += (writer->presence >> bit) & 1;
  return n;
}

} // namespace

// Writes a provisional header with -1 for every offset. In binary it reserves the exact space that
// kvfOlHeaderRewrite later fills: 20 bytes plus 8 per section, so three sections take 44. The
// version record comes after the directory, where the rewrite does not reach it.
int kvfOlHeaderWrite(kvfOlWriter *writer) {
  writer->sectionCount = presentSections(writer);
  if (ikvfOlBegin(writer, KVF_OL_HEADER, 0, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_SECTION_COUNT, -1, writer->sectionCount + 1) < 0)
    return -1;
  for (int bit = 0; bit < 5; ++bit)
    if ((writer->presence >> bit) & 1)
      if (directoryEntry(writer, bit, -1) < 0) return -1;
  // The closing entry is why the stored count is one more than the number of sections.
  if (directoryEntry(writer, writer->ascii ? -1 : static_cast<int32_t>(KVF_OL_DIRECTORY_END), -1) <
      0)
    return -1;
  // The size 3 counts the three one-byte fields: flags, major and minor.
  if (writer->version >= 5 &&
      (ikvfOlBegin(writer, KVF_OL_VERSION, 3, -1) < 0 ||
       ikvfOlU8(writer, KVF_OL_FLAGS, -1, 3) < 0 ||
       ikvfOlU8(writer, KVF_OL_MAJOR_VERSION, -1, static_cast<uint32_t>(writer->major)) < 0 ||
       ikvfOlU8(writer, KVF_OL_MINOR_VERSION, -1, static_cast<uint32_t>(writer->minor)) < 0 ||
       ikvfOlEnd(writer, KVF_OL_VERSION) < 0))
    return -1;
  return ikvfOlEnd(writer, KVF_OL_HEADER);
}

// Overwrites the provisional binary header in place once the offsets are known. It writes
// slotCount entries where kvfOlHeaderWrite reserved sectionCount, so the two must be equal or the
// header would no longer cover the same bytes.
int kvfOlHeaderRewrite(kvfOlWriter *writer) {
  int64_t size = 0;
  // Reopens without compression at byte 10, just behind the magic and the form mark, so the header
  // can be read before anything is unpacked.
  int switched = writer->direct ? kfuFileWriteReopenAppend(writer->file, 0, 10, &size)
                                : kfuFileWriteReopen(writer->file, 0, 10, &size);
  // Offsets and the size are 32-bit fields: a file that outgrows them is an
  // error, never a wrapped offset.
  bool fits = size >= 0 && size <= INT32_MAX;
  if (switched < 0 || !fits) {
    kpgError(
        KVF_OL_ERROR_REWRITE, 1,
        writer->direct ? "Failed to rewrite ol header for CGF\n" : "Failed to rewrite ol header\n");
    return fail(writer);
  }
  int n = writer->slotCount;
  // The size covers the 4-byte count, 8 bytes per section and 8 for the closing entry: three
  // sections give 36.
  if (ikvfOlBegin(writer, KVF_OL_HEADER, 8u * static_cast<uint64_t>(n) + 12, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_SECTION_COUNT, -1, n + 1) < 0)
    return -1;
  for (int i = 0; i < n; ++i)
    if (directoryEntry(writer, static_cast<int32_t>(writer->words[i]),
                       static_cast<int32_t>(writer->offsets[i])) < 0)
      return -1;
  // The last entry carries the file size in place of an offset, so the end of the last section can
  // be found like that of the others.
  return directoryEntry(writer, static_cast<int32_t>(KVF_OL_DIRECTORY_END),
                        static_cast<int32_t>(size));
}

// Releases what the writer owns and clears both pointers, so it also fits a writer whose open
// failed halfway. Its close result is dropped, which is why kvfOlShapeWrite closes the file itself
// first.
void kvfOlWriterFree(kvfOlWriter *writer) {
  if (writer->file) kfuFileClose(writer->file);
  writer->file = nullptr;
  kpgAttributeListClear(&writer->attributes);
  std::free(writer->path);
  writer->path = nullptr;
}

// Runs the whole write and returns 0 or -1. Each step starts only while the result is still 0, so
// the first failure skips the rest but still reaches the close and the cleanup.
int kvfOlShapeWrite(kvfFile *file, kvfAssembly *assembly, int version) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing OL id %d file -> [%s]\n", version,
               assembly ? ikvfShow(assembly->shapeFileName) : "<NULL>");
  kvfOlWriter writer{};
  if (kvfOlShapeWriteOpen(&writer, file, assembly, version) < 0) {
    kvfOlWriterFree(&writer);
    return -1;
  }
  int result = kvfOlHeaderWrite(&writer);
  if (result == 0) result = kvfOlSection0Write(&writer);
  // The presence bits that the header listed also decide which sections are written, so the
  // directory and the content follow one source.
  if (result == 0 && (writer.presence & 0x2)) result = kvfOlSection1Write(&writer);
  if (result == 0 && (writer.presence & 0x4)) result = kvfOlSection2Write(&writer);
  // Bits 3 and 4 share one writer, so either of them is enough to call it.
  if (result == 0 && (writer.presence & 0x18)) result = kvfOlSection3Write(&writer);
  // Text files keep the -1 offsets, since their sections are not located by position.
  if (result == 0 && !writer.ascii) {
    IKVF_MONITOR(KVF_MONITOR_SHAPE, "Rewriting header\n");
    tick();
    result = kvfOlHeaderRewrite(&writer);
  }
  // Closed here so that data which fails to reach the disk at the last moment turns into an error.
  // The pointer is cleared afterwards so that kvfOlWriterFree does not close it twice.
  if (writer.file && kfuFileClose(writer.file) < 0) result = -1;
  writer.file = nullptr;
  kvfOlWriterFree(&writer);
  if (result == 0) IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing complete\n");
  return result < 0 ? -1 : 0;
}

// The last argument is the internal version, which indexes the magic table, and not the number in
// the function's name: 1 selects "KSN-OL06".
int kvfOlV6ShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  return kvfOlShapeWrite(file, assembly, 1);
}
// Internal versions 2, 3 and 4 share the same magic, so these three variants cannot be told apart
// by a file's opening bytes.
int kvfOlV7ShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  return kvfOlShapeWrite(file, assembly, 2);
}
int kvfOlV7aShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  return kvfOlShapeWrite(file, assembly, 3);
}
int kvfOlV7bShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  return kvfOlShapeWrite(file, assembly, 4);
}
// The character set is chosen before the write because ikvfOlConvert reads it for each string,
// both when sizing and when writing. It remains set after the return.
int kvfOlV8ShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  kpgCharSetSetOutput(KPG_CHARSET_UTF8);
  return kvfOlShapeWrite(file, assembly, 5);
}
// Uses UTF-8 strings like version 8, and internal version 6 gives "KSN-OL09" or its marked form.
int kvfOlV9ShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  kpgCharSetSetOutput(KPG_CHARSET_UTF8);
  return kvfOlShapeWrite(file, assembly, 6);
}
// Passes the thumbnail request 7, which opening turns into version 1, 2, 5 or 6 and which also
// selects the ".qxt" extension.
int kvfQxtShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  return kvfOlShapeWrite(file, assembly, 7);
}
