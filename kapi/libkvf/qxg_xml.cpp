// The polygon file's XML form: the same appearance table, vertex pool and
// bodies as the binary file, as an indented XML document with plain numbers
// in attributes. Vertices take one numbering over the pool (formatted objects
// first; plain vertices share the number of a vertex on their position), and
// a fan or strip run that does not fit its element is written as a triangle
// list with a warning.
#include <cstdio>
#include <cstdlib>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kvf_qxg.h"

namespace {

// ---- text output ---------------------------------------------------------------------------

struct Xml {
  // All text goes to the writer's buffer, and the group now open is remembered in the writer as
  // well, so this struct adds just the nesting depth.
  kvfQxgWriter *writer;
  int depth = 0; // the document element and its children start in column 0
};

void indent(Xml &x) {
  // Depths 0 and 1 give no indent, depth 2 gives two spaces and depth 3 four.
  x.writer->out.append(static_cast<size_t>(x.depth > 1 ? 2 * (x.depth - 1) : 0), ' ');
}

// The attributes are appended as they are, so the caller supplies them escaped and with a leading
// space each. The tag is indented before the depth grows, and close() lowers the depth first,
// which puts both tags of an element in the same column. A result of 0 or less means failure to
// the callers.
int open(Xml &x, const char *name, const std::string &attributes = std::string()) {
  indent(x);
  x.writer->out += std::string("<") + name + attributes + ">\n";
  ++x.depth;
  return ikvfQxgFlush(x.writer, false);
}

int close(Xml &x, const char *name) {
  --x.depth;
  indent(x);
  x.writer->out += std::string("</") + name + ">\n";
  return ikvfQxgFlush(x.writer, false);
}

int empty(Xml &x, const char *name, const std::string &attributes = std::string()) {
  indent(x);
  x.writer->out += std::string("<") + name + attributes + "/>\n";
  return ikvfQxgFlush(x.writer, false);
}

std::string intAttr(const char *name, long long value) {
  return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
}

std::string trueAttr(const char *name) { return std::string(" ") + name + "=\"true\""; }

} // namespace

// Appends one attribute with its values parted by commas: 1, 0.5 and 0 under the name point become
// point="1,0.5,0", with a space in front. Each number has at most eight significant digits, which
// fits the buffer together with sign, exponent and comma.
void kvfQxgAsciiFloatsWrite(std::string &out, const char *name, const float *values, int n) {
  out += std::string(" ") + name + "=\"";
  char buffer[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%.8g", i ? "," : "", static_cast<double>(values[i]));
    out += buffer;
  }
  out += "\"";
}

// The text is converted to UTF-8 before it is escaped. The converted string is released here,
// after the attribute has been built from it; for a null text there is none, and freeing null does
// nothing.
void kvfQxgAsciiStringAttrWrite(std::string &out, const char *name, const char *text) {
  int length = 0;
  char *utf8 =
      text ? kpgStringConvert(KPG_CHARSET_UTF8, kpgCharSetGetKapi(), text, &length) : nullptr;
  out += std::string(" ") + name + "=\"" + ikvfXmlEscape(utf8) + "\"";
  std::free(utf8);
}

namespace {

// ---- numbering ------------------------------------------------------------------------------

struct XmlList {
  // The normal and colour bits of the object key; they decide which attributes each vertex of the
  // list gets.
  int format;
  std::vector<kotVertex *> vertices;
};

// Numbers run from 1 to count, and 0 in a work field means not numbered yet. The lists one after
// another hold the vertices in the order of their numbers, so number n is the nth vertex written
// and is referred to as index n - 1.
struct XmlPool {
  std::vector<kotObject *> objects; // formatted objects first
  std::vector<XmlList> lists;
  int32_t count = 0;
};

// The number of a position is kept in the work pointer of the coordinate itself, as an integer and
// not as an address; a null pointer reads as 0, no number yet.
intptr_t coordNumber(const kotCoord *c) { return reinterpret_cast<intptr_t>(c->work); }
void setCoordNumber(kotCoord *c, int32_t n) {
  c->work = reinterpret_cast<void *>(static_cast<intptr_t>(n));
}

// Triangle corners come before line ends, and this order fixes the numbering. A vertex shared by
// several primitives is passed once for each of them, so f has to bear repeats.
template <typename F>
void eachListVertex(kotObject *o, F f) {
  for (kotTriangle *t = o->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) f(v);
  for (kotLine *l = o->lines; l; l = l->next)
    for (kotVertex *v : l->vertices) f(v);
}

void numberObject(XmlPool &pool, kotObject *o, bool plain) {
  bool started = false;
  eachListVertex(o, [&](kotVertex *v) {
    // A vertex already numbered through another primitive keeps its number and gets no second
    // entry in the pool.
    if (v->work != 0) return;
    // A plain vertex carries nothing but its position, so it borrows the number already given to
    // that position. If a vertex with a normal took number 5 there, the plain one becomes 5 too
    // and the pool doesn't grow.
    if (plain && coordNumber(v->coord) != 0) {
      v->work = static_cast<int32_t>(coordNumber(v->coord));
      return;
    }
    v->work = ++pool.count;
    // The first vertex numbered on a position stands for it from then on. Later formatted vertices
    // there still get numbers of their own, as their normals or colours may differ.
    if (coordNumber(v->coord) == 0) setCoordNumber(v->coord, v->work);
    // The list is chosen at the first new vertex, so an object that adds none opens no list.
    // Neighbouring objects of one format share a list, while a format that comes back after
    // another one starts a new list.
    if (!started) {
      started = true;
      if (o->key & KOT_FORMAT_TEXTURE) kpgPrint("Texture not yet supported\n");
      int format = o->key & 3;
      if (pool.lists.empty() || pool.lists.back().format != format)
        pool.lists.push_back({format, {}});
    }
    pool.lists.back().vertices.push_back(v);
  });
}

void xmlNumber(kvfQxgWriter *writer, XmlPool &pool) {
  std::vector<kotObject *> all;
  if (writer->meshGroup)
    for (kotLodGroup *g = writer->meshGroup->lodGroups; g; g = g->next)
      for (kotLod *lod = g->lods; lod; lod = lod->next)
        if (lod->nearValue == 0)
          for (kotObject *o = lod->objects; o; o = o->next) {
            // Old numbers are cleared on the objects left out of the output too, because they may
            // share coordinates with written ones. All of this has to finish before the first
            // number is given, since any value other than 0 counts as a number.
            eachListVertex(o, [](kotVertex *v) {
              v->work = 0;
              v->coord->work = nullptr;
            });
            if (ikvfQxgIncluded(writer->output, o)) all.push_back(o);
          }
  // Objects with a format go first so that their positions are numbered by the time the plain
  // objects look for a number to share.
  for (bool plain : {false, true})
    for (kotObject *o : all)
      if (((o->key & 7) == 0) == plain) {
        pool.objects.push_back(o);
        // Every object that will be written gets its plan here; kvfQxgAsciiMeshWrite looks it up
        // later and fails for an object that has none.
        writer->plans[o] = ikvfQxgPlan(o);
        numberObject(pool, o, plain);
      }
}

// ---- records --------------------------------------------------------------------------------

int kvfQxgAsciiHeaderWrite(Xml &x) {
  x.writer->out += "<QX_FILE type=\"QXG\" version=\"0100\">\n";
  // The document element is written by hand, so the depth is set by hand as well, and its end tag
  // is written by xmlWrite.
  x.depth = 1;
  if (open(x, "section_index") <= 0) return 0;
  std::string attributes = intAttr("type", x.writer->entryType);
  if (empty(x, "internal_section", attributes) <= 0) return 0;
  return close(x, "section_index");
}

int kvfQxgAsciiAppearanceWrite(Xml &x, const kappAppearance *appearance) {
  const kappMaterial *m = appearance->material;
  uint32_t flags = ikvfQxgAppearanceFlags(m);
  std::string attributes;
  if (flags & 0x01) kvfQxgAsciiFloatsWrite(attributes, "base_color", m->ambient, 3);
  if (flags & 0x02) kvfQxgAsciiFloatsWrite(attributes, "ambient_color", m->ambient, 3);
  if (flags & 0x04) kvfQxgAsciiFloatsWrite(attributes, "diffuse_color", m->diffuse, 3);
  if (flags & 0x08) kvfQxgAsciiFloatsWrite(attributes, "emissive_color", m->emissive, 3);
  if (flags & 0x10) {
    // The three specular components and the shininess travel as one attribute of four numbers.
    float specularity[4] = {m->specular[0], m->specular[1], m->specular[2], m->shininess};
    kvfQxgAsciiFloatsWrite(attributes, "specularity", specularity, 4);
  }
  if (flags & 0x20) kvfQxgAsciiFloatsWrite(attributes, "opacity", &m->opacity, 1);
  return empty(x, "appearance", attributes);
}

int appearanceTableWrite(Xml &x) {
  kappFile *file = x.writer->output->appearances;
  // Without appearances no element is written, and that counts as success.
  if (!file || !file->appearanceFirst) return 1;
  if (open(x, "appearance_table") <= 0) return 0;
  int32_t next = 0;
  for (kappAppearance *a = file->appearanceFirst; a; a = a->next) {
    int32_t &index = x.writer->appearanceIndex[a];
    // An entry of -3 or less keeps its value and uses up no number, so the indices match the
    // positions in the written table: of three appearances with the middle one at -3, the others
    // become 0 and 1. Mesh groups look up their index afterwards, so the table has to come before
    // the bodies.
    if (index <= -3) continue;
    index = next++;
    if (kvfQxgAsciiAppearanceWrite(x, a) <= 0) return 0;
  }
  return close(x, "appearance_table");
}

int kvfQxgAsciiVertexPoolWrite(Xml &x, const XmlPool &pool) {
  // The outer count covers the whole pool and equals the sum of the counts of its lists.
  std::string attributes = intAttr("vertex_count", pool.count);
  if (pool.lists.empty()) return empty(x, "vertex_pool", attributes);
  if (open(x, "vertex_pool", attributes) <= 0) return 0;
  for (const XmlList &list : pool.lists) {
    bool normals = list.format & KOT_FORMAT_NORMAL, colours = list.format & KOT_FORMAT_COLOUR;
    attributes = intAttr("vertex_count", static_cast<long long>(list.vertices.size()));
    if (normals) attributes += trueAttr("normal");
    if (colours) attributes += trueAttr("color");
    if (open(x, "vertex_list", attributes) <= 0) return 0;
    for (const kotVertex *v : list.vertices) {
      attributes.clear();
      kvfQxgAsciiFloatsWrite(attributes, "point", v->coord->position, 3);
      if (normals) kvfQxgAsciiFloatsWrite(attributes, "normal", v->values, 3);
      if (colours) kvfQxgAsciiFloatsWrite(attributes, "color", v->values, 4);
      if (empty(x, "vertex", attributes) <= 0) return 0;
    }
    if (close(x, "vertex_list") <= 0) return 0;
  }
  return close(x, "vertex_pool");
}

// ---- primitives ------------------------------------------------------------------------------

int vertexElements(Xml &x, const char *name, const std::vector<kotVertex *> &vertices) {
  // Vertices are written as zero-based references into the pool, so the numbering must be complete
  // before this runs.
  if (open(x, name, intAttr("vertex_count", static_cast<long long>(vertices.size()))) <= 0)
    return 0;
  for (const kotVertex *v : vertices)
    if (empty(x, "vertex", intAttr("index", v->work - 1)) <= 0) return 0;
  return close(x, name);
}

int kvfQxgAsciiTriangleListWrite(Xml &x, const std::vector<kotTriangle *> &triangles) {
  if (triangles.empty()) return 1;
  std::vector<kotVertex *> vertices;
  // Each triangle contributes its three corners in order, and shared corners are repeated: four
  // triangles give twelve references.
  for (kotTriangle *t : triangles) vertices.insert(vertices.end(), t->vertices, t->vertices + 3);
  return vertexElements(x, "triangle_list", vertices);
}

// Corners are compared by vertex identity, so two vertices on the same position count as
// different.
bool holds(const kotTriangle *t, const kotVertex *v) {
  return t->vertices[0] == v || t->vertices[1] == v || t->vertices[2] == v;
}

// The corner of t0 a fan or strip element starts at, or -1 for a run that
// goes as a triangle list.
int runStart(const std::vector<kotTriangle *> &run, bool fan) {
  // The run must have at least two triangles. The corner of t0 missing from t1 is the first vertex
  // of a strip, but the second of a fan: for fan triangles 0, 1, 2 and 0, 2, 3 it is corner 1, and
  // (1 + 2) % 3 leads back to the centre at corner 0.
  const kotTriangle *t0 = run[0], *t1 = run[1];
  for (int i = 0; i < 3; ++i)
    if (!holds(t1, t0->vertices[i])) return fan ? (i + 2) % 3 : i;
  // Here t1 uses all corners of t0. Two such triangles can start at any corner, but with a third
  // one there is no single corner to tell the start by.
  if (run.size() < 3) return 0;
  int shared = 0;
  for (const kotVertex *v : t0->vertices) shared += holds(run[2], v) ? 1 : 0;
  if (shared >= 2)
    kpgWarning(1,
               "Found three triangle shareing two vertices in tristrip/fan - falling back to "
               "triangle list representation.\n");
  return -1;
}

bool stripTurns(const std::vector<kotTriangle *> &run, const kotVertex *b, const kotVertex *c) {
  if (run.size() < 3) return true;
  // In a strip a, b, c, d, e the triangles are abc, bcd and cde, so the third one must hold c and
  // no longer b. Anything else gets a warning and goes out as a triangle list.
  bool hasB = holds(run[2], b), hasC = holds(run[2], c);
  if (!hasB && hasC) return true;
  if (hasB)
    kpgWarning(1, hasC ? "Found duplicate turning vertex in tristrip - falling back to triangle "
                         "list representation.\n"
                       : "Found lefthanded tristrip - falling back to triangle list "
                         "representation.\n");
  else
    kpgWarning(1,
               "Failed to find turning vertex in tristrip - falling back to triangle list "
               "representation.\n");
  return false;
}

kotVertex *otherThan(const kotTriangle *t, const kotVertex *a, const kotVertex *b) {
  // Null comes back when every corner is one of the two given vertices, as in a triangle that
  // repeats a corner.
  for (kotVertex *v : t->vertices)
    if (v != a && v != b) return v;
  return nullptr;
}

int kvfQxgAsciiRunWrite(Xml &x, const std::vector<kotTriangle *> &run, bool fan) {
  // A run of one triangle, or of none, gives no neighbour to find a start from; the list writer
  // handles both and writes nothing for none.
  if (run.size() < 2) return kvfQxgAsciiTriangleListWrite(x, run);
  int a = runStart(run, fan);
  if (a < 0) return kvfQxgAsciiTriangleListWrite(x, run);
  kotVertex *const *v = run[0]->vertices;
  // The first triangle is turned to begin at the start corner without changing the order of its
  // corners, so its orientation is kept.
  std::vector<kotVertex *> vertices = {v[a], v[(a + 1) % 3], v[(a + 2) % 3]};
  if (!fan && !stripTurns(run, vertices[1], vertices[2]))
    return kvfQxgAsciiTriangleListWrite(x, run);
  for (size_t i = 1; i < run.size(); ++i) {
    // Each further triangle adds one vertex, so n triangles make n + 2. A fan leaves out the
    // centre and the last vertex, a strip the last two: after a, b, c the triangle bcd adds d.
    kotVertex *next =
        otherThan(run[i], fan ? vertices[0] : vertices[vertices.size() - 2], vertices.back());
    // The element is written only once all its vertices are known, so falling back here leaves no
    // half-written fan or strip in the output.
    if (!next) return kvfQxgAsciiTriangleListWrite(x, run); // not a fan or strip after all
    vertices.push_back(next);
  }
  return vertexElements(x, fan ? "trifan" : "tristrip", vertices);
}

// A polyline run's chain: from the first line's first vertex unless the
// second line starts there.
std::vector<kotVertex *> polylineVertices(const std::vector<kotLine *> &run) {
  const kotLine *first = run[0];
  // The end of the first line that touches the second must come last of the two. For the lines B-A
  // and B-C the first is turned, and the chain becomes A, B, C.
  bool turned = run.size() > 1 && (run[1]->vertices[0] == first->vertices[0] ||
                                   run[1]->vertices[1] == first->vertices[0]);
  std::vector<kotVertex *> vertices = {turned ? first->vertices[1] : first->vertices[0]};
  vertices.push_back(turned ? first->vertices[0] : first->vertices[1]);
  for (size_t i = 1; i < run.size(); ++i) {
    const kotLine *l = run[i];
    // Each later line adds the end that isn't the chain's last vertex, whichever way round the
    // line is stored.
    vertices.push_back(l->vertices[0] == vertices.back() ? l->vertices[1] : l->vertices[0]);
  }
  return vertices;
}

int primitivesWrite(Xml &x, const kvfQxgObjectPlan &plan) {
  for (const auto &run : plan.fans)
    if (kvfQxgAsciiRunWrite(x, run, true) <= 0) return 0;
  for (const auto &run : plan.strips)
    if (kvfQxgAsciiRunWrite(x, run, false) <= 0) return 0;
  // Single triangles are gathered in one list, whereas each run that falls back to triangles
  // writes a list of its own before this one. The single lines at the end are gathered in the same
  // way.
  if (kvfQxgAsciiTriangleListWrite(x, plan.triangles) <= 0) return 0;
  for (const auto &run : plan.polylines)
    if (vertexElements(x, "polyline", polylineVertices(run)) <= 0) return 0;
  if (plan.lines.empty()) return 1;
  std::vector<kotVertex *> vertices;
  for (kotLine *l : plan.lines) vertices.insert(vertices.end(), l->vertices, l->vertices + 2);
  return vertexElements(x, "line_list", vertices);
}

bool hasPrimitives(const kvfQxgObjectPlan &plan) {
  return !plan.fans.empty() || !plan.strips.empty() || !plan.triangles.empty() ||
         !plan.polylines.empty() || !plan.lines.empty();
}

// ---- meshes, edge lines and bodies -------------------------------------------------------------

const char *groupName(const kvfQxgWriter *writer) {
  return writer->groupWireframe ? "wireframe" : "mesh_group";
}

int groupOpen(Xml &x, int format, int32_t appearance, bool wire) {
  kvfQxgWriter *w = x.writer;
  // A group stays open as long as format, appearance and kind stay the same, so consecutive
  // objects that agree share one element.
  if (w->groupFormat == format && w->groupAppearance == appearance && w->groupWireframe == wire)
    return 1;
  // The old group has to be closed before the fields below change, because groupName() takes the
  // name of the end tag from them.
  if (w->groupFormat != KVF_QXG_NO_FORMAT && close(x, groupName(w)) <= 0) return 0;
  w->groupFormat = static_cast<uint8_t>(format);
  w->groupAppearance = appearance;
  w->groupWireframe = wire;
  if (wire) return open(x, "wireframe");
  std::string attributes;
  if (format & KOT_FORMAT_NORMAL) attributes += trueAttr("normal");
  if (format & KOT_FORMAT_COLOUR) attributes += trueAttr("color");
  // A negative index means there is no table entry to refer to, so the attribute is left out.
  if (appearance >= 0) attributes += intAttr("appearance_index", appearance);
  return open(x, "mesh_group", attributes);
}

const char *meshName(const kotObject *o, int kind) {
  // The caller's kind comes before the content: an edge mesh is an lmesh and a face mesh an fmesh
  // whatever they hold. For plain meshes the name follows the content, and an object with both
  // triangles and lines is a mesh.
  if (kind == KVF_QXG_KIND_LMESH) return "lmesh";
  if (kind == KVF_QXG_KIND_FACE) {
    if (o->lines || (o->points && o->texts)) kpgWarning(2, "Got wrong data in an FMESH\n");
    return "fmesh";
  }
  if (o->points || o->texts) return "mesh";
  if (!o->lines) return "tmesh";
  if (!o->triangles) return "lmesh";
  return "mesh";
}

int objectWrite(Xml &x, kotObject *o, const kvfQxgObjectPlan &plan, int kind,
                const std::vector<uint32_t> &edges) {
  // The primitives of a wireframe object go straight into the open wireframe element, without a
  // mesh element around them.
  if (o->appearance == &kappWireframe) return primitivesWrite(x, plan);
  if (!o->triangles && !o->lines) kpgWarning(1, "Failed to store mesh vertex count\n");
  const char *name = meshName(o, kind);
  bool references = kind == KVF_QXG_KIND_FACE && !edges.empty();
  // With neither edge references nor primitives a single empty tag stands for the object.
  if (!references && !hasPrimitives(plan)) return empty(x, name);
  if (open(x, name) <= 0) return 0;
  if (references)
    for (uint32_t e : edges)
      if (empty(x, "edgeline", intAttr("index", e)) <= 0) return 0;
  if (primitivesWrite(x, plan) <= 0) return 0;
  return close(x, name);
}

int kvfQxgAsciiMeshWrite(Xml &x, kotLodGroup *mesh, int kind, const std::vector<uint32_t> &edges) {
  // The result is 2 when the mesh has no full-detail level, which isn't a failure; faceWrite uses
  // it to warn. 1 means the objects were handled and 0 that writing failed.
  std::vector<kotLod *> levels = ikvfQxgFullDetail(mesh);
  if (levels.empty()) return 2;
  kvfQxgWriter *w = x.writer;
  for (kotLod *lod : levels)
    for (kotObject *o = lod->objects; o; o = o->next) {
      if (!ikvfQxgIncluded(w->output, o)) continue; // wireframe output not asked for
      auto plan = w->plans.find(o);
      // Plans exist for objects found through the shape's mesh group. One reached only from a
      // body, face or edge has no vertex numbers either, so it can't be written.
      if (plan == w->plans.end()) {
        kpgError(1, 1, "A mesh of [%s] lies outside its shape's mesh group\n", ikvfShow(w->path));
        return 0;
      }
      int32_t appearance = ikvfQxgAppearanceIndex(w, o->appearance);
      if (groupOpen(x, o->key & 7, appearance, o->appearance == &kappWireframe) <= 0 ||
          objectWrite(x, o, plan->second, kind, edges) <= 0)
        return 0;
    }
  return 1;
}

int kvfQxgAsciiEdgeLineWrite(Xml &x, kglEdge *edge) {
  const kvfQxgObjectPlan *plan = ikvfQxgEdgePlan(x.writer, edge);
  // An edge without a plan still gets an element, an empty one, and counts as written. The warning
  // is kept for an edge that does have a mesh.
  if (!plan) {
    if (edge->mesh) kpgWarning(1, "Failed to write edgeline for face edge\n");
    return empty(x, "edgeline");
  }
  std::vector<kotVertex *> vertices;
  if (!ikvfQxgEdgeLineVertices(*plan, &vertices)) return 0;
  return vertexElements(x, "edgeline", vertices);
}

int faceWrite(Xml &x, kglFace *face) {
  kvfQxgWriter *w = x.writer;
  bool fmesh = ikvfQxgFaceKind(face);
  std::vector<uint32_t> edges;
  // The edge lines go out before the face's own element, which then refers to them by the indices
  // gathered in `edges`.
  if (fmesh && ikvfQxgFaceEdges(w, face, &edges, [&](kglEdge *edge) {
                 return kvfQxgAsciiEdgeLineWrite(x, edge);
               }) <= 0)
    return 0;
  // 2 also stands for a face without any mesh, so both that case and a mesh without full detail
  // reach the warning below.
  int written = 2;
  if (face->mesh) {
    written =
        kvfQxgAsciiMeshWrite(x, face->mesh, fmesh ? KVF_QXG_KIND_FACE : KVF_QXG_KIND_PLAIN, edges);
    if (written <= 0) return written;
  }
  if (fmesh && written == 2) kpgWarning(1, "Failed to write fmesh for face\n");
  return 1;
}

// Returns 0 so that a caller can report and fail in one statement. Messages may stack up: a failed
// face is reported as a body face and then again as a body.
int bodyPartFailed(kvfQxgWriter *writer, const char *what) {
  kpgError(KVF_QXG_ERROR_PART, 1, "Failed to write %s of [%s]\n", what, ikvfShow(writer->path));
  return 0;
}

int shellWrite(Xml &x, kglShell *shell) {
  for (kglFace *face = shell->faces; face; face = face->next)
    if (faceWrite(x, face) <= 0) return bodyPartFailed(x.writer, "body face");
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
    for (int i = 0; i < list->edgeCount; ++i) {
      kglEdge *edge = list->edges[i];
      // Slots without an edge and edges without a mesh are passed over. The empty list means these
      // lmesh elements carry no edge references.
      if (edge && edge->mesh && kvfQxgAsciiMeshWrite(x, edge->mesh, KVF_QXG_KIND_LMESH, {}) <= 0)
        return bodyPartFailed(x.writer, "edgeList edge polyform");
    }
  return 1;
}

int kvfQxgAsciiBodyWrite(Xml &x, kglBody *body) {
  std::string attributes;
  if (body->bodyType == 1) attributes = trueAttr("solid") + trueAttr("single_sided");
  if (body->bodyType == 2) attributes = trueAttr("datum");
  if (open(x, "body", attributes) <= 0) return 0;
  // No group is open at the start of a body, so the first object always opens one, even if it
  // agrees with the last group of the previous body.
  x.writer->groupFormat = KVF_QXG_NO_FORMAT;
  if (body->lodGroup && kvfQxgAsciiMeshWrite(x, body->lodGroup, KVF_QXG_KIND_PLAIN, {}) <= 0)
    return bodyPartFailed(x.writer, "body polyform");
  for (kglRegion *region = body->regions; region; region = region->next)
    for (kglShell *shell = region->shells; shell; shell = shell->next)
      if (shellWrite(x, shell) <= 0) return 0;
  // The last group stays open after the final object and has to be closed inside the body.
  if (x.writer->groupFormat != KVF_QXG_NO_FORMAT && close(x, groupName(x.writer)) <= 0) return 0;
  return close(x, "body");
}

int kvfQxgAsciiSectionWrite(Xml &x) {
  kvfQxgWriter *w = x.writer;
  if (open(x, "section_tessellation") <= 0) {
    kpgError(KVF_QXG_ERROR_SECTION_TAG, 1, "Failed to write start of [%s] tessellation section\n",
             ikvfShow(w->path));
    return 0;
  }
  XmlPool pool;
  // The order matters: numbering fills the vertex numbers and plans, the appearance table sets the
  // indices, and the bodies written last refer to all of these.
  xmlNumber(w, pool);
  if (appearanceTableWrite(x) <= 0) return bodyPartFailed(w, "appearance table");
  if (kvfQxgAsciiVertexPoolWrite(x, pool) <= 0) return bodyPartFailed(w, "vertex pool");
  for (kglBody *body = w->shape->bodies; body; body = body->next)
    if (kvfQxgAsciiBodyWrite(x, body) <= 0) return bodyPartFailed(w, "body");
  if (close(x, "section_tessellation") <= 0 || ikvfQxgFlush(w, true) <= 0) {
    kpgError(KVF_QXG_ERROR_SECTION_END, 1, "Failed to write end of [%s] structure section\n",
             ikvfShow(w->path));
    return 0;
  }
  return 1;
}

char *xmlPath(kvfFile *file, const char *name) {
  if (!name) return nullptr;
  std::string base = name;
  // The structure file names the shape file with the placeholder replaced:
  // the XML form takes that same name.
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".???") == 0)
    base.resize(base.size() - 4);
  char *joined = kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir,
                                               base.c_str(), "qxg");
  return joined ? ikvfInsideOrRefused(joined, file->outputDir, name) : nullptr;
}

int xmlWrite(kvfQxgWriter *writer) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE_PROGRESS, "Writing Ascii QXG file -> [%s]\n",
               ikvfShow(writer->path));
  // The entry type appears in the section index, so it must be set before the header is written.
  writer->entryType = 4;
  writer->entryFlag = 0;
  ikvfQxgMarkAppearances(writer);
  if (writer->path) kpgFileNameCreatePath(writer->path, 0);
  // A missing path leaves the file null and so ends in the same error as a file that can't be
  // opened.
  writer->file = writer->path ? kfuFileOpenWrite(writer->path, KFU_TEXT | KFU_C_LOCALE) : nullptr;
  if (!writer->file) {
    kpgError(KVF_QXG_ERROR_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(writer->path));
    return 0;
  }
  Xml x{writer};
  if (kvfQxgAsciiHeaderWrite(x) <= 0 || ikvfQxgFlush(writer, true) <= 0) {
    kpgError(KVF_QXG_ERROR_INDEX, 1, "Failed to write index of [%s]\n", ikvfShow(writer->path));
    return 0;
  }
  // The section has already reported its own failure, so none is added here.
  if (kvfQxgAsciiSectionWrite(x) <= 0) return 0;
  writer->out += "</QX_FILE>\n";
  if (ikvfQxgFlush(writer, true) <= 0) {
    kpgError(1, 1, "Failed to write end of [%s]\n", ikvfShow(writer->path));
    return 0;
  }
  return 1;
}

} // namespace

int kvfQxgAsciiShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  // Without a file, an assembly or a shape there is nothing to write, and the result is 0 with no
  // message from here.
  if (!file || !assembly || !assembly->shape) return 0;
  return ikvfQxgShapeFileWrite(file, assembly, xmlPath(file, assembly->shapeFileName), xmlWrite);
}
