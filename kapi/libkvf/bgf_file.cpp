// The scene geometry file: a shape's tessellation level by level of detail,
// every mesh object one GEOGROUP that names its appearance in the appearance
// library file of the conversion. Binary (".bgf", tagged blocks) or text
// (".vgf", with outputAsciiOL).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "ikvf.h"
#include "kvf_bgf.h"

// ---- shared with the appearance file -------------------------------------------------------

void ikvfBgfPut(std::string *out, const void *data, size_t size) {
  // The bytes go out in the order the machine holds them. The reader puts lengths and floats
  // together low byte first, so the two agree where the machine is little-endian.
  out->append(static_cast<const char *>(data), size);
}

void ikvfBgfFloats(std::string *out, int count, const float *values) {
  ikvfBgfPut(out, values, sizeof(float) * static_cast<size_t>(count));
}

// The top two bits of the tag word tell how wide the length after it is: 0 for one byte, 1
// (0x4000) for two, 2 (0x8000) for four. Tag 0x0042 with length 300 goes out as the word 0x4042
// and the bytes 2C 01. Returns the size of the header itself: 3, 4 or 6 bytes.
int ikvfBgfBlockHeader(std::string *out, int tag, uint32_t length) {
  uint16_t word = static_cast<uint16_t>(tag);
  // The limits are exclusive: 255 still fits one byte and 256 takes two, 65535 fits two and 65536
  // takes four.
  if (length < 256) {
    uint8_t n = static_cast<uint8_t>(length);
    ikvfBgfPut(out, &word, 2), ikvfBgfPut(out, &n, 1);
    return 3;
  }
  if (length < 65536) {
    uint16_t n = static_cast<uint16_t>(length);
    word = static_cast<uint16_t>(word + 0x4000);
    ikvfBgfPut(out, &word, 2), ikvfBgfPut(out, &n, 2);
    return 4;
  }
  word |= 0x8000;
  ikvfBgfPut(out, &word, 2), ikvfBgfPut(out, &length, 4);
  return 6;
}

// The length stands before the content, so nested blocks are built from the inside out: children
// are gathered in a string first and wrapped when they are complete.
void ikvfBgfBlock(std::string *out, int tag, const std::string &content) {
  ikvfBgfBlockHeader(out, tag, static_cast<uint32_t>(content.size()));
  out->append(content);
}

namespace {

std::string bytes(std::initializer_list<uint8_t> values) {
  return std::string(values.begin(), values.end());
}

} // namespace

// A writer with a shape puts out the unit block 0x2009. Without one it puts out 0x2007 holding 1,
// which the reader keeps as file type 1 and so expects appearance blocks. The version block takes
// 5 bytes and the other one 4, so the header block is 9 bytes of content behind a 3-byte header.
void ikvfBgfHeaderWrite(kvfBgfWriter *w, std::string *out) {
  std::string content;
  ikvfBgfBlock(&content, 0x2002, bytes({2, 8}));
  ikvfBgfBlock(&content, w->shape ? 0x2009 : 0x2007, bytes({1}));
  ikvfBgfBlock(out, 0x0003, content);
}

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 1234567 gives
// "1.23457e+06". The text form is therefore coarser than the floats of the binary form.
std::string ikvfBgfNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Indentation is put in when the first text of a line arrives, so a line can be built from several
// calls. Only the start of the text is looked at: a newline in its middle gets no indentation
// after it. A failed write is kept in w->failed, which writeText turns into its result.
void ikvfVgfPut(kvfBgfWriter *w, const char *text) {
  if (!*text) return;
  // An empty line stays empty.
  if (w->lineStart && *text != '\n') {
    for (int i = 0; i < w->indent; ++i)
      if (kfuFileWriteString(w->stream, " ") < 0) w->failed = 1;
    w->lineStart = false;
  }
  if (kfuFileWriteString(w->stream, text) < 0) w->failed = 1;
  // The last character decides whether the next call begins a new line.
  w->lineStart = text[std::strlen(text) - 1] == '\n';
}

void ikvfVgfPrintf(kvfBgfWriter *w, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = nullptr;
  // After a failure vasprintf leaves the pointer undefined, so it is set to null. The text then
  // counts as a failed write, and free accepts the null.
  if (vasprintf(&text, format, args) < 0) text = nullptr;
  va_end(args);
  if (text)
    ikvfVgfPut(w, text);
  else
    w->failed = 1;
  std::free(text);
}

// Opens a bracket and indents what follows by two. Each call needs an ikvfVgfClose with the
// matching closing bracket, or the rest of the file stays shifted.
void ikvfVgfOpen(kvfBgfWriter *w, char bracket) {
  ikvfVgfPut(w, bracket == '(' ? "(\n" : "{\n");
  w->indent += 2;
}

void ikvfVgfClose(kvfBgfWriter *w, char bracket) {
  // The indent shrinks before the bracket is written, so the bracket lines up with the line that
  // opened it. It stops at 0 when there is nothing left to close.
  w->indent = w->indent >= 2 ? w->indent - 2 : 0;
  ikvfVgfPut(w, bracket == ')' ? ")\n" : "}\n");
}

void ikvfVgfHeaderWrite(kvfBgfWriter *w) {
  ikvfVgfPut(w, "HEADER\n");
  ikvfVgfOpen(w, '(');
  ikvfVgfPut(w, "VERSION=2:08;\n");
  ikvfVgfPut(w, "UNIT=m;\n");
  // The text counterpart of block 0x2007: a writer without a shape is writing the appearance file.
  if (!w->shape) ikvfVgfPut(w, "FILETYPE=MATERIAL;\n");
  ikvfVgfClose(w, ')');
  ikvfVgfOpen(w, '{');
  ikvfVgfClose(w, '}');
  ikvfVgfPut(w, "\n");
}

namespace {

// Finds the appearance of that name or adds one whose material has the given colour. The result
// belongs to the appearance file. It is null when the output file has no appearance file.
kappAppearance *namedAppearance(kvfBgfWriter *w, const char *name, const float colour[3]) {
  kappFile *file = w->file->appearances;
  if (!file) return nullptr;
  kappAppearance *found = kappFileFindAppearance(file, name);
  if (found) return found;
  kappAppearance *made = kappAppearanceCreate();
  kappAppearanceSetName(made, name);
  made->material = kappFileGetColourMaterial(file, colour);
  kappAppearance *kept = kappFileAddAppearance(file, made);
  // The file may answer with another record than the one offered. Then the new one was not taken
  // over and is released here.
  if (kept != made) kappAppearanceFree(made);
  return kept;
}

} // namespace

kappAppearance *ikvfBgfObjectAppearance(kvfBgfWriter *w, kappAppearance *appearance) {
  static const float magenta[3] = {1, 0, 1}, white[3] = {1, 1, 1};
  // kappWireframe is a marker known by its address, so it has to be caught before the test for an
  // object's own appearance.
  if (appearance == &kappWireframe) {
    if (!w->wireframe) w->wireframe = namedAppearance(w, "qxAppearanceWireframe", magenta);
    return w->wireframe;
  }
  if (appearance) return appearance;
  if (!w->fallback) w->fallback = namedAppearance(w, "qxAppearanceDefault", white);
  return w->fallback;
}

// ---- levels of detail ----------------------------------------------------------------------

namespace {

struct LevelScan {
  kvfBgfLevel *level;
  // Set as soon as a level of detail is found at the near value; buildLevels stops when it stays
  // false.
  bool matched;
};

int scanLod(kotLod *lod, void *data) {
  LevelScan *scan = static_cast<LevelScan *>(data);
  kvfBgfLevel *l = scan->level;
  scan->matched = true;
  if (lod->farValue > l->farValue || lod->farValue == -1) l->farValue = lod->farValue;
  // referenceState is 0 before the first centre, 1 while the centres seen are the same, and -1
  // once one is missing or differs. -1 is final: later centres are not looked at. The centres are
  // compared byte by byte, so even a tiny difference ends the common reference.
  if (l->referenceState == -1) return 0;
  if (!lod->hasCentre) {
    l->referenceState = -1;
  } else if (l->referenceState == 0) {
    l->referenceState = 1;
    std::memcpy(l->reference, lod->centre, sizeof l->reference);
  } else if (std::memcmp(l->reference, lod->centre, sizeof l->reference) != 0) {
    l->referenceState = -1;
  }
  return 0;
}

int scanMesh(kglBody *, kotLodGroup *lodGroup, void *data) {
  LevelScan *scan = static_cast<LevelScan *>(data);
  return ikvfLodGroupVisitNear(lodGroup, scan->level->nearValue, scanLod, data);
}

// The order in which every writer of this file walks a shell's meshes.
const char *const kWalk = "lwf";

// Finds the distance ranges of the shape, each starting where the one before ended. If the visit
// at 0 reports a far value of 10 and the visit at 10 reports -1, the levels are {0, 10} and {10,
// -1}. It ends on a range without limit, on a near value no mesh has, or when the table is full.
void buildLevels(kvfBgfWriter *w) {
  float nearValue = 0;
  while (w->levelCount < KVF_BGF_MAX_LEVELS) {
    kvfBgfLevel *l = &w->levels[w->levelCount];
    *l = {nearValue, nearValue, {0, 0, 0}, 0};
    LevelScan scan{l, false};
    ikvfShapeVisitMeshes(w->shape, kWalk, scanMesh, &scan);
    if (!scan.matched) break;
    // Counted after the match, so an entry filled in for a near value without meshes stays outside
    // levelCount.
    ++w->levelCount;
    if (l->farValue == -1) break;
    nearValue = l->farValue;
  }
  IKVF_MONITOR(KVF_MONITOR_WRITING, "Scene geometry levels of detail: %d\n", w->levelCount);
}

// ---- one mesh object -----------------------------------------------------------------------

struct IndexList {
  bool strip; // a STRIP_LIST, else a CONNECTION_LIST of triangles
  std::vector<uint32_t> indices;
};

// One object in a form both writers share, so binary and text get the same content. The vertex
// pointers are borrowed from the object, which must outlive this record.
struct Geogroup {
  std::string material; // "<library>:<appearance>", empty for none
  bool back = false;
  uint8_t format = 0; // the object's own vertex format
  // Each distinct vertex of the triangles once, in the order first met; the index lists hold
  // positions in this vector. Lines and points do not use it and bring their own vertices.
  std::vector<const kotVertex *> pool;
  std::vector<IndexList> lists;
  std::vector<std::vector<const kotVertex *>> lines;
  std::vector<const kotVertex *> points;
};

// The file numbers the vertex parts differently from the object: bits 1 and 2 stay, bit 4 moves to
// 8. Format 5 becomes 9, and format 7 becomes 11, whose vertex list has the tag 0x8B.
uint8_t remapped(uint8_t format) {
  return static_cast<uint8_t>((format & 3) | ((format & 4) << 1));
}

using Numbers = std::unordered_map<const kotVertex *, uint32_t>;

// A vertex missing from the map gets 0, which is also the number of the first pool vertex, so the
// map must cover the object's triangles before the lists are built.
uint32_t indexOf(const Numbers &numbers, const kotVertex *v) {
  auto at = numbers.find(v);
  return at == numbers.end() ? 0 : at->second;
}

IndexList chained(const Numbers &numbers, kotTriangle *first) {
  IndexList list{false, {}};
  // Follows the ordered link, not next: a run is a chain of its own within the object's triangles.
  // Three indices are added per triangle.
  for (kotTriangle *t = first; t; t = t->ordered)
    for (const kotVertex *v : t->vertices) list.indices.push_back(indexOf(numbers, v));
  return list;
}

// One list per run: strips as strips, fans as plain triangles, then the triangles left outside the
// runs as one last list.
void triangleLists(Geogroup *g, kotObject *o, const Numbers &numbers) {
  for (kotRun *run = o->stripRuns; run; run = run->next) {
    kotVertex **vertices = nullptr;
    int n = kotStripGetVertices(run, &vertices);
    // A run that yields no strip vertices is written as separate triangles, so its surface is kept
    // at the cost of more indices.
    if (n <= 0) {
      kpgWarning(2,
                 "Failed to generate tristrip - falling back to triangle list representation.\n");
      g->lists.push_back(chained(numbers, run->first));
    } else {
      IndexList list{true, {}};
      for (int i = 0; i < n; ++i) list.indices.push_back(indexOf(numbers, vertices[i]));
      g->lists.push_back(std::move(list));
    }
    // The vertex array is handed over by kotStripGetVertices and released here on both paths; the
    // list holds indices, not the array.
    std::free(vertices);
  }
  for (kotRun *run = o->fanRuns; run; run = run->next)
    g->lists.push_back(chained(numbers, run->first));
  if (o->orderedTriangles) g->lists.push_back(chained(numbers, o->orderedTriangles));
}

void lineLists(Geogroup *g, kotObject *o) {
  for (kotPolyline *p = o->polylines; p; p = p->next) {
    kotVertex **vertices = nullptr;
    int n = kotPolylineGetVertices(p, &vertices);
    // The pointers are copied into the line before the array is released. A polyline without
    // vertices adds no line.
    if (n > 0) g->lines.emplace_back(vertices, vertices + n);
    std::free(vertices);
  }
  for (kotLine *l = o->orderedLines; l; l = l->ordered)
    g->lines.push_back({l->vertices[0], l->vertices[1]});
}

Geogroup describe(kvfBgfWriter *w, kotObject *o) {
  Geogroup g;
  kappAppearance *a = ikvfBgfObjectAppearance(w, o->appearance);
  if (a && a->name) {
    // The library part is the base name of the job's parent file, or of this file when there is
    // none. Without a base name the material reads ":red"; the reader looks up what follows the
    // last colon and still finds it.
    kvfFile *parent = ikvfFrame().jobGetParentFile();
    const char *library = (parent ? parent : w->file)->baseName;
    g.material = std::string(library ? library : "") + ":" + a->name;
  }
  // Depends on the body kind that walkMesh stores in the writer before it visits the mesh's
  // objects.
  g.back = w->entryKind != 1;
  g.format = o->key;
  Numbers numbers;
  for (kotTriangle *t = o->triangles; t; t = t->next)
    for (const kotVertex *v : t->vertices)
      if (numbers.emplace(v, static_cast<uint32_t>(g.pool.size())).second) g.pool.push_back(v);
  if (o->triangles) triangleLists(&g, o, numbers);
  if (o->lines) lineLists(&g, o);
  for (kotPoint *p = o->points; p; p = p->next) g.points.push_back(p->vertex);
  return g;
}

// The values of a vertex record: position, then normal, colour and texture
// coordinates as the format asks.
std::vector<float> record(const kotVertex *v, uint8_t format) {
  std::vector<float> values(v->coord->position, v->coord->position + 3);
  if (format & KOT_FORMAT_NORMAL) values.insert(values.end(), v->values, v->values + 3);
  if (format & KOT_FORMAT_COLOUR) values.insert(values.end(), v->values, v->values + 4);
  if (format & KOT_FORMAT_TEXTURE) values.insert(values.end(), v->uv, v->uv + 2);
  return values;
}

// ---- binary form ---------------------------------------------------------------------------

std::string vertexPool(const std::vector<const kotVertex *> &vertices, uint8_t format) {
  std::string content;
  for (const kotVertex *v : vertices) {
    std::vector<float> values = record(v, format);
    ikvfBgfFloats(&content, static_cast<int>(values.size()), values.data());
  }
  std::string block;
  // The vertex format is part of the tag. Plain positions have tag 0x80 and 12 bytes a vertex, so
  // three of them make 36 bytes of content.
  ikvfBgfBlock(&block, 0x80 + remapped(format), content);
  return block;
}

std::string geogroupBinary(const Geogroup &g) {
  std::string c;
  if (!g.material.empty()) {
    // A leading 1 says that a name follows, and the reader resolves the name only then. The
    // closing null is added by hand because the reader overwrites the last character of a string
    // that lacks it. "lib:red" takes 9 bytes.
    std::string m = "\x01" + g.material;
    m.push_back('\0');
    ikvfBgfBlock(&c, 0x2030, m);
  }
  if (g.back) ikvfBgfBlock(&c, 0x2031, bytes({3}));
  if (g.format) ikvfBgfBlock(&c, 0x2036, std::string(1, static_cast<char>(remapped(g.format))));
  if (!g.pool.empty()) {
    // The pool comes first inside the mesh block and the lists that index it follow.
    std::string mesh = vertexPool(g.pool, g.format);
    for (const IndexList &l : g.lists) {
      // A strip has one byte ahead of its indices, a triangle list has none: five strip indices
      // take 21 bytes, six triangle indices 24.
      std::string content = l.strip ? bytes({3}) : std::string();
      ikvfBgfPut(&content, l.indices.data(), l.indices.size() * sizeof(uint32_t));
      ikvfBgfBlock(&mesh, l.strip ? 0x004E : 0x0047, content);
    }
    ikvfBgfBlock(&c, 0x0046, mesh);
  }
  // Lines and points carry full vertex records in a vertex list of their own instead of indices.
  for (const auto &line : g.lines) ikvfBgfBlock(&c, 0x004A, vertexPool(line, g.format));
  if (!g.points.empty()) ikvfBgfBlock(&c, 0x0050, vertexPool(g.points, g.format));
  std::string block;
  ikvfBgfBlock(&block, 0x0042, c);
  return block;
}

// ---- text form -----------------------------------------------------------------------------

std::string joined(const std::vector<float> &values) {
  std::string s;
  for (size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + ikvfBgfNumber(values[i]);
  return s;
}

void vertexLine(kvfBgfWriter *w, const kotVertex *v, uint8_t format) {
  ikvfVgfPrintf(w, "{%s}\n", joined(record(v, format)).c_str());
}

// The keyword leaves its line open, so the bracket lands behind it. The caller closes the block
// with '}'.
void keywordBlock(kvfBgfWriter *w, const char *keyword) {
  ikvfVgfPrintf(w, "%s ", keyword);
  ikvfVgfOpen(w, '{');
}

void indexListText(kvfBgfWriter *w, const IndexList &l) {
  keywordBlock(w, l.strip ? "STRIP_LIST" : "CONNECTION_LIST");
  if (l.strip) {
    std::string s;
    for (size_t i = 0; i < l.indices.size(); ++i)
      s += (i ? ", " : "") + std::to_string(l.indices[i]);
    ikvfVgfPrintf(w, "%s\n", s.c_str());
  } else {
    // Adding to i, not subtracting from the size, keeps the test right for an empty list, where an
    // unsigned size minus 2 would wrap round.
    for (size_t i = 0; i + 2 < l.indices.size(); i += 3)
      ikvfVgfPrintf(w, "{%u, %u, %u}\n", l.indices[i], l.indices[i + 1], l.indices[i + 2]);
  }
  ikvfVgfClose(w, '}');
}

// A polyline: each vertex record followed by its position in the line, so
// that the number after every record is defined.
void lineText(kvfBgfWriter *w, const std::vector<const kotVertex *> &line, uint8_t format) {
  // Two vertices a and b come out as the lines "{a}", "0, {b}" and "1}", since number, comma and
  // closing bracket go on a line that is still open.
  keywordBlock(w, "LINE");
  for (size_t i = 0; i < line.size(); ++i) {
    if (i) ikvfVgfPut(w, ", ");
    vertexLine(w, line[i], format);
    ikvfVgfPrintf(w, "%zu", i);
  }
  ikvfVgfClose(w, '}');
}

void geogroupText(kvfBgfWriter *w, const Geogroup &g) {
  ikvfVgfPut(w, "GEOGROUP \n");
  ikvfVgfOpen(w, '(');
  if (!g.material.empty()) ikvfVgfPrintf(w, "F_MATERIAL=\"%s\";\n", g.material.c_str());
  if (g.back) ikvfVgfPut(w, "B_MATERIAL=F_MATERIAL;\n");
  // The object's own bits are tested here, without the remapping of the binary form. Format 5
  // gives "VERTEX=NORMALS 2D_TEXTURE ;".
  if (g.format)
    ikvfVgfPrintf(w, "VERTEX=%s%s%s;\n", (g.format & 1) ? "NORMALS " : "",
                  (g.format & 2) ? "RGB " : "", (g.format & 4) ? "2D_TEXTURE " : "");
  ikvfVgfClose(w, ')');
  ikvfVgfOpen(w, '{');
  if (!g.pool.empty()) {
    keywordBlock(w, "PMESH");
    keywordBlock(w, "VERTEX_POOL");
    for (const kotVertex *v : g.pool) vertexLine(w, v, g.format);
    ikvfVgfClose(w, '}');
    for (const IndexList &l : g.lists) indexListText(w, l);
    ikvfVgfClose(w, '}');
  }
  for (const auto &line : g.lines) lineText(w, line, g.format);
  if (!g.points.empty()) {
    keywordBlock(w, "POINTLIST");
    for (const kotVertex *v : g.points) vertexLine(w, v, g.format);
    ikvfVgfClose(w, '}');
  }
  ikvfVgfClose(w, '}');
}

// ---- the walk of one level -----------------------------------------------------------------

struct LevelWalk {
  kvfBgfWriter *w;
  float nearValue;
  std::string *out; // binary: the level's content; null for the text form
};

int walkLod(kotLod *lod, void *data) {
  LevelWalk *walk = static_cast<LevelWalk *>(data);
  for (kotObject *o = lod->objects; o; o = o->next) {
    Geogroup g = describe(walk->w, o);
    if (walk->out)
      walk->out->append(geogroupBinary(g));
    else
      geogroupText(walk->w, g);
  }
  // The failure flag goes back to the visitor as the callback's result. The binary form only
  // gathers strings here and leaves the flag alone.
  return walk->w->failed;
}

int walkMesh(kglBody *entry, kotLodGroup *lodGroup, void *data) {
  LevelWalk *walk = static_cast<LevelWalk *>(data);
  // Must come before the visit below, since describe reads it for each object.
  walk->w->entryKind = entry->bodyType;
  return ikvfLodGroupVisitNear(lodGroup, walk->nearValue, walkLod, data);
}

// A level from 0 without a far limit covers every distance, so its groups stand directly in the
// object with no level block around them.
bool bare(const kvfBgfLevel &l) { return l.nearValue == 0 && l.farValue == -1; }

std::string objectBinary(kvfBgfWriter *w) {
  std::string object;
  for (int i = 0; i < w->levelCount; ++i) {
    const kvfBgfLevel &l = w->levels[i];
    std::string groups;
    LevelWalk walk{w, l.nearValue, &groups};
    // Walks the meshes again in the order buildLevels used, now with the near value found there,
    // so the same levels of detail are met.
    ikvfShapeVisitMeshes(w->shape, kWalk, walkMesh, &walk);
    if (bare(l)) {
      object += groups;
      continue;
    }
    std::string content;
    float distance[2] = {l.nearValue, l.farValue};
    std::string d;
    ikvfBgfFloats(&d, 2, distance);
    ikvfBgfBlock(&content, 0x2046, d);
    // The centre is written only when all levels of detail of this level share it.
    if (l.referenceState == 1) {
      std::string r;
      ikvfBgfFloats(&r, 3, l.reference);
      ikvfBgfBlock(&content, 0x2047, r);
    }
    ikvfBgfBlock(&object, 0x0041, content + groups);
  }
  std::string block;
  ikvfBgfBlock(&block, 0x0040, object);
  return block;
}

// The largest float as minimum marks a box nothing was added to. The value is stored, not
// computed, so an exact comparison works. Both boundary writers use the root unchecked and rely on
// this test.
bool boxEmpty(const kotGroup *root) { return !root || root->box.min[0] == 3.40282347e+38f; }

// The sphere sits at the middle of the box, with half the diagonal as radius. A box from 0,0,0 to
// 2,4,4 has the centre 1,2,2 and half sizes 1, 2 and 2, whose squares add up to 9, so the radius
// is 3. The box block ends in three zeros, as in the text form.
std::string boundaryBinary(const kotGroup *root) {
  const kotBox &b = root->box;
  float sphere[4], box[9] = {b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2], 0, 0, 0};
  double r2 = 0;
  for (int i = 0; i < 3; ++i) {
    sphere[i] = (b.min[i] + b.max[i]) / 2;
    double h = (static_cast<double>(b.max[i]) - b.min[i]) / 2;
    r2 += h * h;
  }
  sphere[3] = static_cast<float>(std::sqrt(r2));
  std::string content, s, x;
  ikvfBgfFloats(&s, 4, sphere);
  ikvfBgfFloats(&x, 9, box);
  ikvfBgfBlock(&content, 0x0072, s);
  ikvfBgfBlock(&content, 0x0071, x);
  std::string block;
  ikvfBgfBlock(&block, 0x0070, content);
  return block;
}

int writeBinary(kvfBgfWriter *w) {
  // Eight bytes without a closing null, outside the block structure; kbgfShapeRead compares the
  // same eight before it reads any block.
  if (kfuFileWriteArray(w->stream, 8, 1, "KSN-BIZ2") < 0) return -1;
  std::string out;
  ikvfBgfHeaderWrite(w, &out);
  if (!boxEmpty(w->root)) out += boundaryBinary(w->root);
  out += objectBinary(w);
  // The end block: tag 5 with a one-byte length of 0. The reader succeeds only when it reaches
  // this block.
  out += bytes({5, 0, 0});
  return kfuFileWriteArray(w->stream, static_cast<int64_t>(out.size()), 1, out.data()) < 0 ? -1 : 0;
}

void boundaryText(kvfBgfWriter *w) {
  const kotBox &b = w->root->box;
  std::string box = "BBOX {";
  // Each number brings its own comma, so the lines below can append the last values directly. The
  // box from 0,0,0 to 2,4,4 gives "BBOX {0,0,0,2,4,4,0,0,0}" and "SPHERE {1,2,2,3}".
  for (int i = 0; i < 6; ++i) box += ikvfBgfNumber(i < 3 ? b.min[i] : b.max[i - 3]) + ",";
  double r2 = 0;
  std::string sphere = "SPHERE {";
  for (int i = 0; i < 3; ++i) {
    double h = (static_cast<double>(b.max[i]) - b.min[i]) / 2;
    r2 += h * h;
    sphere += ikvfBgfNumber((b.min[i] + b.max[i]) / 2) + ",";
  }
  ikvfVgfPut(w, "BOUNDARY\n");
  ikvfVgfOpen(w, '{');
  ikvfVgfPrintf(w, "%s0,0,0}\n", box.c_str());
  ikvfVgfPrintf(w, "%s%s}\n", sphere.c_str(), ikvfBgfNumber(std::sqrt(r2)).c_str());
  ikvfVgfClose(w, '}');
}

int writeText(kvfBgfWriter *w) {
  ikvfVgfPut(w, "KSN-VIZ2\n");
  ikvfVgfHeaderWrite(w);
  if (!boxEmpty(w->root)) boundaryText(w);
  ikvfVgfPut(w, "OBJECT\n");
  ikvfVgfOpen(w, '(');
  ikvfVgfClose(w, ')');
  ikvfVgfOpen(w, '{');
  // Text goes to the stream as it is made, so a failed write stops the remaining levels here.
  for (int i = 0; i < w->levelCount && !w->failed; ++i) {
    const kvfBgfLevel &l = w->levels[i];
    if (!bare(l)) {
      // The parenthesis stays open until the reference is added: "LOD (DISTANCE= 0, 10;
      // REFERENCE=1, 2, 3) ".
      std::string line =
          "LOD (DISTANCE= " + ikvfBgfNumber(l.nearValue) + ", " + ikvfBgfNumber(l.farValue);
      if (l.referenceState == 1)
        line += "; REFERENCE=" + ikvfBgfNumber(l.reference[0]) + ", " +
                ikvfBgfNumber(l.reference[1]) + ", " + ikvfBgfNumber(l.reference[2]);
      ikvfVgfPrintf(w, "%s) \n", line.c_str());
      ikvfVgfOpen(w, '{');
    }
    LevelWalk walk{w, l.nearValue, nullptr};
    ikvfShapeVisitMeshes(w->shape, kWalk, walkMesh, &walk);
    if (!bare(l)) ikvfVgfClose(w, '}');
  }
  ikvfVgfClose(w, '}');
  return w->failed ? -1 : 0;
}

} // namespace

int kvfBgfShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || !assembly->shape) return -1;
  kvfBgfWriter w;
  w.file = file;
  w.assembly = assembly;
  w.shape = assembly->shape;
  w.root = assembly->shape->meshGroup;
  w.text = (file->outputFlags & KVF_OUTPUT_ASCII_OL) != 0;
  char *path = ikvfShapeFilePath(file, assembly, "geometry", w.text ? "vgf" : "bgf");
  IKVF_MONITOR(KVF_MONITOR_WRITING, "Writing Shape for Assembly [%s] to bgf file [%s]\n",
               ikvfShow(assembly->name), ikvfShow(path));
  w.stream = ikvfShapeFileOpen(path, w.text ? uint32_t{KFU_C_LOCALE} : 0u);
  if (!w.stream) {
    kpgError(w.text ? 11066 : 11065, 1, "Failed to open output file [%s]\n", ikvfShow(path));
    std::free(path);
    return -1;
  }
  // Both writers go by the level table, so it has to be complete before either starts.
  buildLevels(&w);
  int r = w.text ? writeText(&w) : writeBinary(&w);
  // Closed even after a failed write. A failing close counts as a failed write too, since buffered
  // data may reach the disk only then.
  if (kfuFileClose(w.stream) < 0) r = -1;
  if (r < 0) kpgError(w.text ? 11066 : 11065, 1, "Failed to write output file [%s]\n", path);
  std::free(path);
  return r;
}
