// The OL geometry file's mesh records: the vertex table (polyform) with
// vertices numbered so that plain geometry shares one entry per position,
// the levels of detail with their mesh objects and primitive lists (strips
// and fans where the triangles' connectivity allows, else triangle lists),
// and the per-vertex values of load-case property groups.
#include <cmath>

#include "ikvf.h"
#include "kvf_ol.h"

namespace {

// Object keys may carry bits besides these three; vertexType masks with this so that just the
// vertex value formats decide the entry layout.
constexpr uint8_t FORMATS = KOT_FORMAT_NORMAL | KOT_FORMAT_COLOUR | KOT_FORMAT_TEXTURE;

// Raw runs keep their corners in an array of the run itself instead of linked triangles.
// eachVertex and primitivesWrite both branch on this test and have to agree, or an index would be
// written for a vertex that was never numbered.
bool rawRuns(const kotObject *o) { return (o->mode & KOT_MODE_RAW_RUNS) != 0; }

// Calls f for the vertices that primitivesWrite may later index. A vertex shared by several
// triangles or lines is passed again each time, and a null one is passed as it is, so f has to
// cope with both.
template <typename F>
void eachVertex(const kvfOlWriter *writer, kotObject *o, F f) {
  for (kotTriangle *t = o->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) f(v);
  if (rawRuns(o))
    for (kotRun *runs : {o->fanRuns, o->stripRuns})
      for (kotRun *r = runs; r; r = r->next)
        for (int i = 0; i < r->count; ++i) f(r->vertices[i]);
  for (kotLine *l = o->lines; l; l = l->next)
    for (kotVertex *v : l->vertices) f(v);
  // Points belong to the file from version 3 on. This test mirrors the one in primitivesWrite, so
  // that an older file gets no table entries for vertices that nothing refers to.
  if (writer->version >= 3)
    for (kotPoint *p = o->points; p; p = p->next) f(p->vertex);
}

template <typename F>
void eachObject(kotLodGroup *mesh, F f) {
  for (kotLod *lod = mesh->lods; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next) f(o);
}

// The coordinate's work pointer carries a vertex number, not an address. A cleared pointer reads
// as 0, which means that no vertex at this position has a number yet, since numbers start at 1.
intptr_t coordNumber(const kotCoord *c) { return reinterpret_cast<intptr_t>(c->work); }

// The result of numbering: the vertex that stands for each table entry, and the union of the
// object keys seen on the way.
struct Table {
  std::vector<kotVertex *> vertices; // by number - 1
  uint8_t formats = 0;
};

// Numbers every vertex: those of formatted objects first, each its own;
// then plain ones, which share the number last given at their coordinate.
Table number(const kvfOlWriter *writer, kotLodGroup *mesh) {
  // The scratch fields are cleared across the whole mesh before any number is given. Vertices and
  // coordinates can be shared between objects, so clearing object by object would wipe numbers
  // already handed out.
  eachObject(mesh, [&](kotObject *o) {
    eachVertex(writer, o, [](kotVertex *v) {
      if (!v) return;
      v->work = 0;
      v->coord->work = nullptr;
    });
  });
  Table table;
  // Formatted objects go first so that plain ones can reuse their entries. If two formatted
  // vertices at one coordinate get 1 and 2, the coordinate remembers 2, and a plain vertex there
  // also becomes 2 without a new entry.
  for (bool formatted : {true, false})
    eachObject(mesh, [&](kotObject *o) {
      if ((o->key != 0) != formatted) return;
      table.formats |= o->key;
      eachVertex(writer, o, [&](kotVertex *v) {
        // A vertex met before keeps its first number, even when a formatted and a plain object
        // both use it.
        if (!v || v->work != 0) return;
        if (!formatted && coordNumber(v->coord) != 0) {
          v->work = static_cast<int32_t>(coordNumber(v->coord));
          return;
        }
        table.vertices.push_back(v);
        v->work = static_cast<int32_t>(table.vertices.size());
        // In the formatted pass a later vertex at the same coordinate overwrites this number, so
        // the coordinate holds the latest one.
        v->coord->work = reinterpret_cast<void *>(static_cast<intptr_t>(v->work));
      });
    });
  return table;
}

// Picks one layout for the whole vertex table. Thumbnail and compact files store positions alone,
// whatever the objects carry.
uint8_t vertexType(const kvfOlWriter *writer, uint8_t formats) {
  if (writer->thumbnail || writer->compact) return 0;
  formats &= FORMATS;
  // vertexWrite takes both normal and colour from the start of the same values array, so an entry
  // can hold one of them; the normal wins. Normal, colour and texture together become normal and
  // texture, 8 floats per vertex.
  if (formats & KOT_FORMAT_NORMAL) formats &= static_cast<uint8_t>(~KOT_FORMAT_COLOUR);
  return formats;
}

// Has to match the number of floats vertexWrite puts out, because the byte size of the polyform
// record is computed from it before any vertex is written.
int floatsPerVertex(uint8_t type) {
  return 3 + ((type & KOT_FORMAT_NORMAL) ? 3 : 0) + ((type & KOT_FORMAT_COLOUR) ? 4 : 0) +
         ((type & KOT_FORMAT_TEXTURE) ? 2 : 0);
}

// Writes one table entry in the order position, normal, colour, texture. A vertex lacking a value
// that the table type calls for gets a default, so entries keep equal length: normal 0 0 1, colour
// 0 0 0 1, texture 0 0.
int vertexWrite(kvfOlWriter *writer, const kotVertex *v, int id, uint8_t type) {
  // Room for 3 position, 3 normal, 4 colour and 2 texture floats, the most the type bits can ask
  // for.
  float out[12];
  int n = 0;
  for (float p : v->coord->position) out[n++] = p;
  if (type & KOT_FORMAT_NORMAL) {
    bool has = v->format & KOT_FORMAT_NORMAL;
    for (int i = 0; i < 3; ++i) out[n++] = has ? v->values[i] : (i == 2 ? 1.0f : 0.0f);
  }
  if (type & KOT_FORMAT_COLOUR) {
    bool has = v->format & KOT_FORMAT_COLOUR;
    for (int i = 0; i < 4; ++i) out[n++] = has ? v->values[i] : (i == 3 ? 1.0f : 0.0f);
  }
  if (type & KOT_FORMAT_TEXTURE) {
    bool has = v->format & KOT_FORMAT_TEXTURE;
    out[n++] = has ? v->uv[0] : 0;
    out[n++] = has ? v->uv[1] : 0;
  }
  return ikvfOlFloatArray(writer, KVF_OL_VERTEX, id, n, out);
}

// Vertex numbers start at 1 so that 0 can mean unnumbered, while the file counts entries from 0.
// The result is meaningful only after number() has run over the mesh.
int32_t index(const kotVertex *v) { return v->work - 1; }

// ---- index lists -------------------------------------------------------------------------

// One index record: binary, the indices; text, its own line layout.
struct IndexRecord {
  int tag;
  std::vector<int32_t> values;
  int perLine; // values per text line (0: all on one line)
  bool raw = false;
};

int indexRecordWrite(kvfOlWriter *writer, const IndexRecord &r) {
  // An empty list leaves no record at all, so callers can pass whatever they gathered without
  // testing it first.
  if (r.values.empty()) return 0;
  if (ikvfOlBegin(writer, r.tag, 4u * r.values.size(), -1) < 0) return -1;
  if (!writer->ascii) {
    if (ikvfOlIntArray(writer, r.tag, -1, static_cast<int64_t>(r.values.size()), r.values.data()) <
        0)
      return -1;
    return ikvfOlEnd(writer, r.tag);
  }
  std::string margin(static_cast<size_t>(writer->indent > 0 ? writer->indent : 1), ' ');
  std::string out;
  size_t n = r.values.size();
  if (r.raw) {
    for (int32_t v : r.values) out += ", " + std::to_string(v);
  } else if (r.perLine == 0) {
    out = margin;
    for (size_t i = 0; i < n; ++i) out += (i ? ", " : "") + std::to_string(r.values[i]);
    out += "\n";
  } else {
    // The inner loop takes perLine values without looking at the end of the list, so the list
    // length must be a multiple of perLine: 3 for triangles, 2 for lines, 1 for points. Six
    // triangle indices give two lines, the first ending in a comma.
    for (size_t i = 0; i < n; i += static_cast<size_t>(r.perLine)) {
      out += margin;
      for (int k = 0; k < r.perLine; ++k)
        out += (k ? ", " : "") + std::to_string(r.values[i + static_cast<size_t>(k)]);
      out += i + static_cast<size_t>(r.perLine) < n ? ",\n" : "\n";
    }
  }
  if (kfuFileWriteString(writer->file, out.c_str()) < 0) return -1;
  return ikvfOlEnd(writer, r.tag);
}

// Besides the triangles that belong to no run, this takes the runs that cannot be written as a
// strip or fan.
int triangleListWrite(kvfOlWriter *writer, const std::vector<kotTriangle *> &triangles) {
  IndexRecord r{KVF_OL_TRIANGLE, {}, 3};
  for (const kotTriangle *t : triangles)
    for (const kotVertex *v : t->vertices) r.values.push_back(index(v));
  return indexRecordWrite(writer, r);
}

bool holds(const kotTriangle *t, const kotVertex *v) {
  return t->vertices[0] == v || t->vertices[1] == v || t->vertices[2] == v;
}

// The first corner that is neither a nor b, compared by pointer and not by position; null when all
// three corners are one of the two.
kotVertex *other(const kotTriangle *t, const kotVertex *a, const kotVertex *b) {
  for (kotVertex *v : t->vertices)
    if (v != a && v != b) return v;
  return nullptr;
}

// The start of a run: b, c, d, or false for a run kept as a triangle list.
bool runStart(const std::vector<kotTriangle *> &tris, bool fan, kotVertex **bcd) {
  // The caller has to pass at least two triangles. The scan below looks for the first corner of t0
  // that t1 does not share.
  const kotTriangle *t0 = tris[0], *t1 = tris[1];
  int a = 0;
  while (a < 3 && holds(t1, t0->vertices[a])) ++a;
  kotVertex *b = nullptr;
  if (a < 3) {
    // For a strip the unshared corner leads. For a fan the hub leads, and it is the corner before
    // the unshared one: with t0 = (h, x, y) and t1 = (h, y, z), x at 1 is unshared, (1 + 2) % 3 is
    // 0, and the run starts h, x, y.
    if (fan) a = (a + 2) % 3;
    b = t0->vertices[a];
  } else if (tris.size() == 2) {
    a = 0;
    b = t0->vertices[0];
  } else {
    // Here t1 holds all corners of t0, so no corner is left over to start from. The search is for
    // the single corner of t0 that both following triangles share; with none or several the run
    // becomes a triangle list.
    int found = -1, qualified = 0;
    for (int p = 0; p < 3; ++p)
      if (holds(t1, t0->vertices[p]) && holds(tris[2], t0->vertices[p])) found = p, ++qualified;
    if (qualified != 1) {
      if (qualified > 1)
        kpgWarning(2,
                   "Found three triangle shareing two vertices in tristrip/fan - falling back "
                   "to triangle list representation.\n");
      return false;
    }
    a = found;
    b = tris[2]->vertices[a];
  }
  bcd[0] = b;
  bcd[1] = t0->vertices[(a + 1) % 3];
  bcd[2] = t0->vertices[(a + 2) % 3];
  // A fan needs no further test, and a strip of two triangles has no third one to test against.
  if (fan || tris.size() <= 2) return true;
  // In a strip b, c, d, e, f the third triangle is d, e, f: it has to turn on d and must have left
  // c behind. The other combinations are reported and refused.
  bool hasC = holds(tris[2], bcd[1]), hasD = holds(tris[2], bcd[2]);
  if (hasD && !hasC) return true;
  if (hasC && hasD)
    kpgWarning(2,
               "Found duplicate turning vertex in tristrip - falling back to triangle list "
               "representation.\n");
  else if (hasC)
    kpgWarning(2, "Found lefthanded tristrip - falling back to triangle list representation.\n");
  else
    kpgWarning(2,
               "Failed to find turning vertex in tristrip - falling back to triangle list "
               "representation.\n");
  return false;
}

// Turns a linked run of triangles into one strip or fan record. Whenever the connectivity does not
// allow that, the same triangles go out as a list, so the shape is kept.
int triangleRunWrite(kvfOlWriter *writer, kotRun *run, bool fan) {
  std::vector<kotTriangle *> tris;
  for (kotTriangle *t = run->first; t; t = t->ordered) tris.push_back(t);
  if (tris.empty()) return 0;
  kotVertex *bcd[3];
  // A single triangle is written as a list, and testing the size first means runStart gets the two
  // triangles it needs.
  if (tris.size() == 1 || !runStart(tris, fan, bcd)) return triangleListWrite(writer, tris);
  IndexRecord r{fan ? KVF_OL_TRIFAN : KVF_OL_TRISTRIP, {}, 0};
  kotVertex *b = bcd[0], *c = bcd[1], *d = bcd[2];
  for (kotVertex *v : bcd) r.values.push_back(index(v));
  // Each further triangle adds the corner that is not on the edge it shares with the one before:
  // hub b and d for a fan, c and d for a strip. A strip starting 0 1 2, followed by (2, 1, 3) and
  // (2, 3, 4), gives 0 1 2 3 4.
  for (size_t i = 1; i < tris.size(); ++i) {
    kotVertex *e = other(tris[i], d, fan ? b : c);
    // Up to here the indices have only been collected, so falling back leaves no half-written
    // record in the file.
    if (!e) return triangleListWrite(writer, tris); // not a strip or fan after all
    r.values.push_back(index(e));
    c = d;
    d = e;
  }
  return indexRecordWrite(writer, r);
}

// Chains the ordered lines into one list of indices, each line after the first adding its far end.
int polylineWrite(kvfOlWriter *writer, const kotPolyline *polyline) {
  std::vector<const kotLine *> lines;
  for (const kotLine *l = polyline->first; l; l = l->ordered) lines.push_back(l);
  if (lines.empty()) return 0;
  IndexRecord r{KVF_OL_POLYLINE, {}, 0};
  const kotLine *first = lines[0];
  // The first line may be stored against the direction of travel. If the second line touches its
  // start, the walk begins at its end: lines (5, 6) and (5, 7) give 6 5 7.
  bool turned = lines.size() > 1 && (lines[1]->vertices[0] == first->vertices[0] ||
                                     lines[1]->vertices[1] == first->vertices[0]);
  const kotVertex *end = turned ? first->vertices[0] : first->vertices[1];
  r.values.push_back(index(turned ? first->vertices[1] : first->vertices[0]));
  r.values.push_back(index(end));
  for (size_t i = 1; i < lines.size(); ++i) {
    // A later line may be stored either way round; the end that is not the current one comes next.
    end = lines[i]->vertices[0] == end ? lines[i]->vertices[1] : lines[i]->vertices[0];
    r.values.push_back(index(end));
  }
  return indexRecordWrite(writer, r);
}

// The strip builder leaves the mode bits as they were: runs or an ordered
// list show that the object's triangles were put in order.
bool trianglesOrdered(const kotObject *o) {
  return (o->mode & KOT_MODE_TRIANGLES_ORDERED) || o->stripRuns || o->fanRuns ||
         o->orderedTriangles;
}

// Writes the index records of one object: fans, strips, loose triangles, polylines, loose lines
// and, from version 3, points.
int primitivesWrite(kvfOlWriter *writer, kotObject *o) {
  if (rawRuns(o)) {
    for (int fan = 1; fan >= 0; --fan)
      for (kotRun *run = fan ? o->fanRuns : o->stripRuns; run; run = run->next) {
        // The corners of a raw run are already in strip or fan order, so they are copied as they
        // stand, without the connectivity tests of triangleRunWrite.
        IndexRecord r{fan ? KVF_OL_TRIFAN : KVF_OL_TRISTRIP, {}, 0, true};
        for (int i = 0; i < run->count; ++i) r.values.push_back(index(run->vertices[i]));
        if (indexRecordWrite(writer, r) < 0) return -1;
      }
  } else {
    for (kotRun *run = o->fanRuns; run; run = run->next)
      if (triangleRunWrite(writer, run, true) < 0) return -1;
    for (kotRun *run = o->stripRuns; run; run = run->next)
      if (triangleRunWrite(writer, run, false) < 0) return -1;
    // An object whose triangles were never put in order writes all of them;
    // once runs are built the ordered list holds the rest.
    std::vector<kotTriangle *> list;
    // Taking the full list here for an object with runs would write the triangles of those runs a
    // second time.
    if (trianglesOrdered(o))
      for (kotTriangle *t = o->orderedTriangles; t; t = t->ordered) list.push_back(t);
    else
      for (kotTriangle *t = o->triangles; t; t = t->next) list.push_back(t);
    if (triangleListWrite(writer, list) < 0) return -1;
  }
  // The same rule as for triangles: polylines or an ordered list show that the lines were sorted,
  // and then the ordered list is followed through its own link instead of next.
  bool linesOrdered = (o->mode & KOT_MODE_LINES_ORDERED) || o->polylines || o->orderedLines;
  if (linesOrdered)
    for (kotPolyline *p = o->polylines; p; p = p->next)
      if (polylineWrite(writer, p) < 0) return -1;
  IndexRecord lines{KVF_OL_LINE, {}, 2};
  for (kotLine *l = linesOrdered ? o->orderedLines : o->lines; l;
       l = linesOrdered ? l->ordered : l->next)
    for (const kotVertex *v : l->vertices) lines.values.push_back(index(v));
  if (indexRecordWrite(writer, lines) < 0) return -1;
  if (writer->version < 3) return 0;
  IndexRecord points{KVF_OL_POINT, {}, 1};
  for (kotPoint *p = o->points; p; p = p->next) points.values.push_back(index(p->vertex));
  return indexRecordWrite(writer, points);
}

int objectWrite(kvfOlWriter *writer, kotObject *o) {
  // The 11 bytes are two 32-bit values and three single bytes; the primitive records follow as
  // children with sizes of their own.
  if (ikvfOlBegin(writer, KVF_OL_MESH, 11, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_DECAL_OFFSET, -1, o->markupPart) < 0 ||
      ikvfOlI32(writer, KVF_OL_APPEARANCE, -1, ikvfOlAppearanceIndex(writer, o->appearance)) < 0 ||
      ikvfOlU8(writer, KVF_OL_APPEARANCE_LOCK, -1, 0) < 0 ||
      ikvfOlU8(writer, KVF_OL_RENDER_PLANE, -1, 0) < 0 ||
      ikvfOlU8(writer, KVF_OL_VERTEX_TYPE, -1, writer->thumbnail ? 0 : o->key) < 0 ||
      primitivesWrite(writer, o) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_MESH);
}

int lodWrite(kvfOlWriter *writer, kotLod *lod) {
  // Two floats and two bytes make 10; a centre adds three floats, which makes 22. The
  // reference-set byte tells a reader whether the centre follows.
  if (ikvfOlBegin(writer, KVF_OL_LOD, lod->hasCentre ? 22 : 10, -1) < 0 ||
      ikvfOlFloat(writer, KVF_OL_SWITCH_IN, -1, lod->nearValue) < 0 ||
      ikvfOlFloat(writer, KVF_OL_SWITCH_OUT, -1, lod->farValue) < 0 ||
      ikvfOlU8(writer, KVF_OL_TRANSITION, -1, lod->key) < 0 ||
      ikvfOlU8(writer, KVF_OL_REFERENCE_SET, -1, lod->hasCentre) < 0 ||
      (lod->hasCentre && ikvfOlFloatArray(writer, KVF_OL_REFERENCE, -1, 3, lod->centre) < 0))
    return -1;
  for (kotObject *o = lod->objects; o; o = o->next)
    if (objectWrite(writer, o) < 0) return -1;
  return ikvfOlEnd(writer, KVF_OL_LOD);
}

// ---- simulation values ---------------------------------------------------------------------

void missing(const char *name, int number) {
  kpgWarning(1, "Missing simulation attribute [%s] for vertex [%d]\n", name, number);
}

// Ranks values for the minimum and maximum: the length for three components, otherwise the first
// component alone.
float magnitude(const float *v, uint32_t c) {
  if (c == 3) return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return v[0];
}

// Writes the values of one load case for the whole vertex table. A vertex without a matching
// attribute drops the group with a warning and returns 0, so the rest of the mesh is still
// written; -1 is kept for failed writes.
int vertexAttributeWrite(kvfOlWriter *writer, kotLodGroup *mesh, const Table &table,
                         const kvfPropertyGroup *group) {
  const char *name = group->name;
  kotVertex *first = nullptr;
  // The first corner of the first triangle in the first level sets the name's component count and
  // kind, which the other vertices are then measured against.
  if (mesh->lods && mesh->lods->objects && mesh->lods->objects->triangles)
    first = mesh->lods->objects->triangles->vertices[0];
  if (!first) return 0;
  kotVertexAttribute *a = kotVertexGetAttribute(first, name);
  if (!a) {
    missing(name, first->work);
    return 0;
  }
  if (a->type != 0) {
    kpgWarning(1, "Can not write generic vertex attribute of type other than float\n");
    return 0;
  }
  uint32_t c = a->count;
  if (c == 0) return 0;
  size_t n = table.vertices.size();
  // The values are gathered completely before the record begins, so a vertex that fails the test
  // below leaves nothing in the file.
  std::vector<float> values(n * c);
  // These hold the complete value of the vertex with the least and the greatest magnitude, not
  // bounds per component. Of (3, 4, 0) and (0, 0, 6), with lengths 5 and 6, the second is the
  // highest.
  std::vector<float> lowest(c), highest(c);
  float low = INFINITY, high = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    kotVertexAttribute *own = kotVertexGetAttribute(table.vertices[i], name);
    if (!own || own->count != c || own->type != 0) {
      missing(name, static_cast<int>(i + 1));
      return 0;
    }
    const float *v = static_cast<const float *>(own->data);
    std::copy(v, v + c, values.begin() + static_cast<long>(i * c));
    float m = magnitude(v, c);
    if (m < low) low = m, std::copy(v, v + c, lowest.begin());
    if (m > high) high = m, std::copy(v, v + c, highest.begin());
  }
  // 17 is the flags byte plus four 32-bit values, and 8 * c covers the minimum and maximum. With
  // 100 vertices of 3 components that is 1200 + 17 + 24 = 1241 bytes besides the name.
  uint64_t size = ikvfOlStringSize(writer, name) + 4u * n * c + 17 + 8u * c;
  if (ikvfOlBegin(writer, KVF_OL_VERTEX_ATTRIBUTE, size, -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_FLAGS, -1, 3) < 0 || ikvfOlString(writer, KVF_OL_ID, -1, name) < 0 ||
      ikvfOlI32(writer, KVF_OL_TYPE, -1, a->kind) < 0 ||
      ikvfOlI32(writer, KVF_OL_DATA_TYPE, -1, 0) < 0 ||
      ikvfOlI32(writer, KVF_OL_STRIDE, -1, static_cast<int32_t>(c)) < 0 ||
      ikvfOlI32(writer, KVF_OL_VERTEX_COUNT, -1, static_cast<int32_t>(n)) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_VALUE, -1, static_cast<int64_t>(values.size()),
                       values.data()) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_MINIMUM, -1, c, lowest.data()) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_MAXIMUM, -1, c, highest.data()) < 0 ||
      ikvfOlAttributeUseWrite(writer, &group->properties) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_VERTEX_ATTRIBUTE);
}

} // namespace

// Numbering has to come first, since the index records read the numbers it leaves in the vertices.
// It overwrites the work fields of the mesh's vertices and coordinates.
int ikvfOlMeshWrite(kvfOlWriter *writer, kotLodGroup *mesh) {
  Table table = number(writer, mesh);
  uint8_t type = vertexType(writer, table.formats);
  uint64_t count = table.vertices.size();
  // The 5 bytes are the type byte and the 32-bit count. 100 vertices with normals take 100 * 6 * 4
  // + 5 = 2405 bytes.
  uint64_t size = count * static_cast<uint64_t>(floatsPerVertex(type)) * 4 + 5;
  if (count > INT32_MAX) {
    kpgError(1, 1, "A mesh of %llu vertices does not fit an ol file\n",
             static_cast<unsigned long long>(count));
    return -1;
  }
  if (ikvfOlBegin(writer, KVF_OL_POLYFORM, size, -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_VERTEX_TYPE, -1, type) < 0 ||
      ikvfOlI32(writer, KVF_OL_VERTEX_COUNT, -1, static_cast<int32_t>(count)) < 0)
    return -1;
  // The position in the table is also the id written, and it equals what index() returns for the
  // vertices sharing the entry.
  for (size_t i = 0; i < count; ++i)
    if (vertexWrite(writer, table.vertices[i], static_cast<int>(i), type) < 0) return -1;
  for (kotLod *lod = mesh->lods; lod; lod = lod->next)
    if (lodWrite(writer, lod) < 0) return -1;
  // Load-case values follow table order, one per entry, and go inside the polyform after the
  // levels. An empty table has no entries to give values to.
  if (count > 0)
    for (const kvfPropertyGroup *g = writer->assembly->propertyGroups; g; g = g->next)
      if (kvfPropertyGroupIsLoadCase(g) && vertexAttributeWrite(writer, mesh, table, g) < 0)
        return -1;
  return ikvfOlEnd(writer, KVF_OL_POLYFORM);
}
