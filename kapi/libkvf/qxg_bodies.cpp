// The polygon file's body records: the meshes of a body and of its faces
// gathered into mesh groups by vertex list, appearance and layer, the edge
// lines of face edges (each written once, where a face first refers to it),
// and the primitive records with references narrowed to the span of
// vertex numbers each mesh uses.
#include <algorithm>
#include <deque>

#include "ikvf.h"
#include "kvf_qxg.h"

// ---- runs and chains -----------------------------------------------------------------------

namespace {

// Corners are matched by pointer, so two vertices on one position still count as different
// corners. The -1 is what makes fanFrom and stripFrom give up on a start pair.
int cornerOf(const kotTriangle *t, const kotVertex *v) {
  for (int i = 0; i < 3; ++i)
    if (t->vertices[i] == v) return i;
  return -1;
}

bool holds(const kotLine *l, const kotVertex *v) {
  return l->vertices[0] == v || l->vertices[1] == v;
}

// The (centre or first, second) start pairs of a run, in the order tried.
void startPairs(const kotTriangle *t, kotVertex *pairs[3][2]) {
  // The pairs are the triangle's edges in winding order: the second vertex follows the first
  // around the triangle. The first triangle of a run therefore passes the corner test with each
  // pair, and the later triangles decide which pair holds.
  kotVertex *const *v = t->vertices;
  pairs[0][0] = v[2], pairs[0][1] = v[0];
  pairs[1][0] = v[1], pairs[1][1] = v[2];
  pairs[2][0] = v[0], pairs[2][1] = v[1];
}

// Reads the run as a fan: each triangle must hold the centre, followed by the outer vertex on
// which the triangle before it ended. Triangles (c,a,b) and (c,b,d), started with c and a, give c,
// a, b, d. A run of n triangles yields n + 2 vertices; on false the list is left part filled.
bool fanFrom(const std::vector<kotTriangle *> &run, kotVertex *centre, kotVertex *outer,
             std::vector<kotVertex *> *out) {
  out->assign({centre, outer});
  kotVertex *previous = outer;
  for (const kotTriangle *t : run) {
    int i = cornerOf(t, centre);
    // The modulo lets a triangle be stored from any of its corners, but its winding must agree:
    // (c,d,b) in place of (c,b,d) fails here.
    if (i < 0 || t->vertices[(i + 1) % 3] != previous) return false;
    previous = t->vertices[(i + 2) % 3];
    out->push_back(previous);
  }
  return true;
}

// Reads the run as a strip. Triangles (a,b,c), (c,b,d) and (c,d,e), started with a and b, give a,
// b, c, d, e. In each triangle p must be followed by q, and the new vertex replaces one of the two
// in turn, which absorbs the alternating direction of a strip.
bool stripFrom(const std::vector<kotTriangle *> &run, kotVertex *a, kotVertex *b,
               std::vector<kotVertex *> *out) {
  out->assign({a, b});
  kotVertex *p = a, *q = b;
  for (const kotTriangle *t : run) {
    int i = cornerOf(t, p);
    if (i < 0 || t->vertices[(i + 1) % 3] != q) return false;
    kotVertex *third = t->vertices[(i + 2) % 3];
    // The size after this push picks the vertex to replace: at 3 the new vertex becomes p, at 4 it
    // becomes q. The test below must therefore come after the push.
    out->push_back(third);
    (out->size() % 2 == 1 ? p : q) = third;
  }
  return true;
}

// A line may be stored in either direction, since the walk simply goes on to its other end. n
// lines give n + 1 vertices; a line that does not touch the current vertex ends the walk with
// false.
bool walkFrom(const std::vector<kotLine *> &lines, kotVertex *current,
              std::vector<kotVertex *> *out) {
  out->assign({current});
  for (const kotLine *l : lines) {
    if (!holds(l, current)) return false;
    current = l->vertices[0] == current ? l->vertices[1] : l->vertices[0];
    out->push_back(current);
  }
  return true;
}

} // namespace

namespace {

bool runVertices(const std::vector<kotTriangle *> &run, std::vector<kotVertex *> *out, bool fan) {
  kotVertex *pairs[3][2];
  // The run must not be empty. ikvfQxgPlan sees to that by skipping runs without a first triangle.
  startPairs(run[0], pairs);
  // Each attempt assigns the list afresh, so nothing of a failed pair is left over for the next
  // one. The first pair that fits the whole run wins.
  for (auto &pair : pairs)
    if ((fan ? fanFrom : stripFrom)(run, pair[0], pair[1], out)) return true;
  return false;
}

} // namespace

bool ikvfQxgFanVertices(const std::vector<kotTriangle *> &run, std::vector<kotVertex *> *out) {
  return runVertices(run, out, true);
}

bool ikvfQxgStripVertices(const std::vector<kotTriangle *> &run, std::vector<kotVertex *> *out) {
  return runVertices(run, out, false);
}

// Both ends of the first line are tried, vertices[1] first. For (a,b), (b,c) the start b leads to
// a, which is not in the second line, so the start a gives a, b, c. A single line (a,b) comes out
// as b, a.
bool ikvfQxgChainWalk(const std::vector<kotLine *> &lines, std::vector<kotVertex *> *out) {
  if (lines.empty()) return false;
  return walkFrom(lines, lines[0]->vertices[1], out) || walkFrom(lines, lines[0]->vertices[0], out);
}

namespace {

bool meets(const kotLine *line, const kotLine *end) {
  return holds(end, line->vertices[0]) || holds(end, line->vertices[1]);
}

} // namespace

// Strings the plan's polylines, then its loose lines, into one chain. Each gets one try, in plan
// order, at the two ends of what is joined so far; one that touches neither end is left out with a
// warning. The result is the number of vertices of the chain.
int kvfQxgEdgeLineJoin(const kvfQxgObjectPlan &plan, kvfQxgChain *chain) {
  std::deque<kotLine *> joined;
  size_t rest = 0;
  if (!plan.polylines.empty()) {
    joined.assign(plan.polylines[0].begin(), plan.polylines[0].end());
    for (size_t r = 1; r < plan.polylines.size(); ++r) {
      const std::vector<kotLine *> &run = plan.polylines[r];
      kotLine *h = run.front(), *t = run.back();
      if (meets(h, joined.back())) {
        joined.insert(joined.end(), run.begin(), run.end());
      } else if (meets(t, joined.front())) {
        joined.insert(joined.begin(), run.begin(), run.end());
      } else if (meets(t, joined.back())) {
        joined.insert(joined.end(), run.rbegin(), run.rend());
      } else if (meets(h, joined.front())) {
        joined.insert(joined.begin(), run.rbegin(), run.rend());
      } else {
        kpgWarning(1, "Failed to optimize edgeline polyline to a single polyline\n");
      }
    }
  } else if (!plan.lines.empty()) {
    // Without polylines the first loose line starts the chain, and rest = 1 keeps it from being
    // joined to itself.
    joined.push_back(plan.lines[0]);
    rest = 1;
  }
  // The test for an empty chain guards back() and front(), which are undefined on an empty deque.
  for (size_t i = rest; i < plan.lines.size() && !joined.empty(); ++i) {
    kotLine *l = plan.lines[i];
    if (meets(l, joined.back()))
      joined.push_back(l);
    else if (meets(l, joined.front()))
      joined.push_front(l);
    else
      kpgWarning(1, "Failed to optimize edgeline line to a single polyline\n");
  }
  chain->lines.assign(joined.begin(), joined.end());
  // Three lines in a row have four vertices, but an empty chain has 0, not 1.
  chain->count = joined.empty() ? 0 : static_cast<int32_t>(joined.size()) + 1;
  return chain->count;
}

// ---- primitive records -----------------------------------------------------------------------

namespace {

// The work field holds the vertex's number in its list, counted from 1 by the vertex pool. The
// caller must have set writer->currentWidth and starts *previous at 0, so a first reference of 1
// is written as 0.
void references(kvfQxgWriter *writer, std::string &data, const std::vector<kotVertex *> &vertices,
                uint32_t base, uint32_t *previous) {
  for (const kotVertex *v : vertices)
    kvfQxgDeltaWrite(data, static_cast<uint32_t>(v->work) - base, previous, writer->currentWidth);
}

template <typename Vertices>
int runsWrite(kvfQxgWriter *writer, uint8_t code,
              const std::vector<std::vector<kotTriangle *>> &runs, uint32_t base, Vertices vertices,
              const char *failure) {
  // A plan without such runs writes no record at all and counts as success.
  if (runs.empty()) return 1;
  std::string data;
  kvfQxgVarintWrite(data, static_cast<uint32_t>(runs.size()));
  // The previous reference is carried over from run to run: the first vertex of a run is a step
  // from the last vertex of the run before.
  uint32_t previous = 0;
  std::vector<kotVertex *> list;
  for (const auto &run : runs) {
    // The record is gathered in full before it is handed over, so a run that fails here leaves no
    // half record in the output.
    if (!vertices(run, &list)) {
      kpgError(1, 1, "%s", failure);
      return 0;
    }
    // The triangle count is enough to tell where the run ends, since its references number two
    // more.
    kvfQxgVarintWrite(data, static_cast<uint32_t>(run.size()));
    references(writer, data, list, base, &previous);
  }
  return ikvfQxgRecord(writer, code, false, 0, data);
}

} // namespace

int kvfQxgTrifanWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base) {
  return runsWrite(writer, KVF_QXG_TRIFAN, plan.fans, base, ikvfQxgFanVertices,
                   "Failed to write out trifan\n");
}

int kvfQxgTristripWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base) {
  return runsWrite(writer, KVF_QXG_TRISTRIP, plan.strips, base, ikvfQxgStripVertices,
                   "Failed to write out tristrip\n");
}

int kvfQxgTriangleListWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base) {
  if (plan.triangles.empty()) return 1;
  std::string data;
  kvfQxgVarintWrite(data, static_cast<uint32_t>(plan.triangles.size()));
  // The steps run on through the whole list. At width 1, triangles (1,2,3) and (2,4,3) become 0,
  // 0, 0 and then FE, 1, FE, the negative steps wrapping.
  uint32_t previous = 0;
  for (const kotTriangle *t : plan.triangles)
    references(writer, data, {t->vertices[0], t->vertices[1], t->vertices[2]}, base, &previous);
  return ikvfQxgRecord(writer, KVF_QXG_TRIANGLE_LIST, false, 0, data);
}

int kvfQxgPolylineWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base) {
  if (plan.polylines.empty()) return 1;
  std::string data;
  kvfQxgVarintWrite(data, static_cast<uint32_t>(plan.polylines.size()));
  uint32_t previous = 0;
  std::vector<kotVertex *> list;
  for (const auto &run : plan.polylines) {
    if (!ikvfQxgChainWalk(run, &list)) {
      kpgError(1, 1, "Failed to write out polyline\n");
      return 0;
    }
    // The count is of lines, and one reference more follows: two lines are written as 2 and three
    // references.
    kvfQxgVarintWrite(data, static_cast<uint32_t>(run.size()));
    references(writer, data, list, base, &previous);
  }
  return ikvfQxgRecord(writer, KVF_QXG_POLYLINE, false, 0, data);
}

int kvfQxgLineListWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base) {
  if (plan.lines.empty()) return 1;
  std::string data;
  kvfQxgVarintWrite(data, static_cast<uint32_t>(plan.lines.size()));
  uint32_t previous = 0;
  for (const kotLine *l : plan.lines)
    references(writer, data, {l->vertices[0], l->vertices[1]}, base, &previous);
  return ikvfQxgRecord(writer, KVF_QXG_LINE_LIST, false, 0, data);
}

namespace {

// The order is the one in which eachPlanVertex numbers the vertices, which keeps many steps
// between references small. The first failure stops the rest.
int primitivesWrite(kvfQxgWriter *writer, const kvfQxgObjectPlan &plan, uint32_t base) {
  if (kvfQxgTrifanWrite(writer, plan, base) <= 0 || kvfQxgTristripWrite(writer, plan, base) <= 0 ||
      kvfQxgTriangleListWrite(writer, plan, base) <= 0 ||
      kvfQxgPolylineWrite(writer, plan, base) <= 0)
    return 0;
  return kvfQxgLineListWrite(writer, plan, base);
}

// Width and base of the references of a vertex span within a list of width
// `listWidth`: the flags (0x01 base, 0x02 width) that say so.
uint32_t narrow(const kvfQxgObjectPlan &plan, int listWidth, int *width, uint32_t *base) {
  *width = listWidth;
  *base = 0;
  // Steps wrap within their width, so a reference can be recovered as long as the span has no more
  // numbers than the width has values: 256 numbers still fit one byte.
  int w = kvfQxgIndexWidth(static_cast<uint64_t>(plan.max - plan.min) + 1);
  if (w >= listWidth) return 0;
  *width = w;
  // A base is stored only when the highest number itself needs more than w bytes. With a list
  // width of 2, numbers 1000 to 1100 get width 1 and base 999, so they become 1 to 101; numbers
  // 100 to 200 get width 1 and no base.
  if (plan.min != 1 && kvfQxgIndexWidth(static_cast<uint64_t>(plan.max)) > w) {
    *base = static_cast<uint32_t>(plan.min - 1);
    return 0x03;
  }
  return 0x02;
}

int groupOpen(kvfQxgWriter *writer, int format, int32_t appearance, bool wire, int layerKind,
              uint32_t layerRef) {
  // Neighbouring objects with the same format, appearance and layer share one group. The wireframe
  // flag has to be compared too, because wireframe objects and objects without an appearance both
  // come here with appearance -1.
  bool same = writer->groupFormat == format && writer->groupAppearance == appearance &&
              writer->groupWireframe == wire && writer->groupLayerKind == layerKind &&
              writer->groupLayerRef == layerRef;
  if (same) return 1;
  // Groups do not nest: the one still open is closed before the next begins.
  if (writer->groupFormat != KVF_QXG_NO_FORMAT && ikvfQxgEnd(writer) <= 0) return 0;
  writer->groupFormat = static_cast<uint8_t>(format);
  writer->groupAppearance = appearance;
  writer->groupWireframe = wire;
  writer->groupLayerKind = layerKind;
  writer->groupLayerRef = layerRef;
  if (wire) {
    // A wireframe group is a bare tag without length or flags, so its list, appearance and layer
    // are not stored.
    kvfQxgIndexWrite(writer->out, KVF_QXG_COMPOUND | KVF_QXG_WIREFRAME, 2);
    return ikvfQxgFlush(writer, false);
  }
  uint32_t flags = 0;
  std::string data;
  // List number 0 is left out and so means the first list. The fields that follow are added in the
  // order of their flag bits, each present only when its flag is set.
  if (writer->listNumber[format] != 0)
    flags |= 0x01, kvfQxgVarintWrite(data, writer->listNumber[format]);
  if (appearance >= 0) flags |= 0x02, kvfQxgVarintWrite(data, static_cast<uint32_t>(appearance));
  if (layerKind == 1) flags |= 0x04, kvfQxgVarintWrite(data, layerRef);
  if (layerKind == 2) flags |= 0x08, kvfQxgVarintWrite(data, layerRef);
  return ikvfQxgRecord(writer, KVF_QXG_MESH_GROUP, true, flags, data);
}

uint8_t meshCode(const kotObject *o, int kind) {
  if (kind == KVF_QXG_KIND_FACE) {
    if (o->lines || (o->points && o->texts)) kpgWarning(2, "Got wrong data in an FMESH\n");
    return KVF_QXG_FMESH;
  }
  // Points or texts call for the general code; otherwise triangles alone give TMESH, lines alone
  // LMESH, and both together the general code again.
  if (o->points || o->texts) return KVF_QXG_MESH;
  if (!o->lines) return KVF_QXG_TMESH;
  if (!o->triangles) return KVF_QXG_LMESH;
  return KVF_QXG_MESH;
}

int objectWrite(kvfQxgWriter *writer, kotObject *o, const kvfQxgObjectPlan &plan, int kind,
                const std::vector<uint32_t> &edges) {
  int format = o->key & 7;
  int listWidth = writer->indexWidth[format];
  writer->currentWidth = listWidth;
  // Wireframe primitives go straight into their group without a mesh record, so there is no place
  // for a width or base and the references keep the full list width.
  if (o->appearance == &kappWireframe) return primitivesWrite(writer, plan, 0);
  int width = listWidth;
  uint32_t base = 0, flags = 0;
  // A minimum of 0 means that no vertex of the plan was numbered. It must not reach narrow, which
  // would take 1 from it for the base.
  if (plan.min == 0)
    kpgWarning(1, "Failed to store mesh vertex count\n");
  else
    flags = narrow(plan, listWidth, &width, &base);
  // The primitive writers read the width from the writer, so it must be set to the narrowed value
  // before primitivesWrite runs.
  writer->currentWidth = width;
  std::string data;
  if (flags & 0x01) kvfQxgIndexWrite(data, base, listWidth);
  if (flags & 0x02) data.push_back(static_cast<char>(width));
  if (kind == KVF_QXG_KIND_FACE && !edges.empty()) {
    flags |= 0x04;
    kvfQxgVarintWrite(data, static_cast<uint32_t>(edges.size()));
    // The edge references have a width of their own, taken from writer->edgeLines and not from the
    // vertex list.
    int edgeWidth = kvfQxgIndexWidth(writer->edgeLines);
    uint32_t previous = 0;
    for (uint32_t e : edges) kvfQxgDeltaWrite(data, e, &previous, edgeWidth);
  }
  // The record's length covers only these fields. The primitives follow as nested records up to
  // the end tag.
  if (ikvfQxgRecord(writer, meshCode(o, kind), true, flags, data) <= 0 ||
      primitivesWrite(writer, plan, base) <= 0)
    return 0;
  return ikvfQxgEnd(writer);
}

} // namespace

// Returns 1 when done, 0 on failure and 2 when the mesh has no full-detail level with objects.
// kvfQxgFaceWrite relies on the 2 for its warning, while callers that test for <= 0 take it as
// success.
int kvfQxgMeshWrite(kvfQxgWriter *writer, kotLodGroup *mesh, int kind, int layerKind,
                    uint32_t layerRef, const std::vector<uint32_t> &edges) {
  std::vector<kotLod *> levels = ikvfQxgFullDetail(mesh);
  if (levels.empty()) return 2;
  for (kotLod *lod : levels)
    for (kotObject *o = lod->objects; o; o = o->next) {
      if (!ikvfQxgIncluded(writer->output, o)) continue; // wireframe output not asked for
      auto plan = writer->plans.find(o);
      // Plans are found by object pointer and are made while the vertex pool is numbered. An
      // object without one was not part of that walk, so its vertices have no usable numbers.
      if (plan == writer->plans.end()) {
        kpgError(1, 1, "A mesh of [%s] lies outside its shape's mesh group\n",
                 ikvfShow(writer->path));
        return 0;
      }
      bool wire = o->appearance == &kappWireframe;
      if (groupOpen(writer, o->key & 7, ikvfQxgAppearanceIndex(writer, o->appearance), wire,
                    layerKind, layerRef) <= 0 ||
          objectWrite(writer, o, plan->second, kind, edges) <= 0)
        return 0;
    }
  return 1;
}

// ---- edge lines ----------------------------------------------------------------------------

const kvfQxgObjectPlan *ikvfQxgEdgePlan(const kvfQxgWriter *writer, const kglEdge *edge) {
  // Only the first level is looked at, and it must hold exactly one object made of lines alone.
  // The pointer returned points into writer->plans and is good as long as that entry stays.
  kotLod *lod = edge->mesh ? edge->mesh->lods : nullptr;
  kotObject *o = lod ? lod->objects : nullptr;
  if (!o || o->next || !o->lines || o->triangles || o->points || o->texts) return nullptr;
  auto found = writer->plans.find(o);
  return found == writer->plans.end() ? nullptr : &found->second;
}

bool ikvfQxgEdgeLineVertices(const kvfQxgObjectPlan &plan, std::vector<kotVertex *> *out) {
  kvfQxgChain chain;
  kvfQxgEdgeLineJoin(plan, &chain);
  // One line and nothing to join: its two vertices as they stand.
  if (plan.polylines.empty() && plan.lines.size() == 1) {
    // The general walk starts at vertices[1] and would turn a single line (a,b) into b, a.
    out->assign(chain.lines[0]->vertices, chain.lines[0]->vertices + 2);
    return true;
  }
  if (ikvfQxgChainWalk(chain.lines, out)) return true;
  kpgError(1, 1, "Failed to write out polyline\n");
  return false;
}

bool ikvfQxgFaceKind(const kglFace *face) {
  // True for a face on a surface whose first level holds a single object without lines, points or
  // texts. A face without a mesh or level also passes, so its edges are still written.
  if (!face->surface) return false;
  kotLod *first = face->mesh ? face->mesh->lods : nullptr;
  if (!first) return true;
  const kotObject *o = first->objects;
  return o && !o->next && !o->lines && !o->points && !o->texts;
}

int kvfQxgEdgeLineWrite(kvfQxgWriter *writer, kglEdge *edge) {
  const kvfQxgObjectPlan *plan = ikvfQxgEdgePlan(writer, edge);
  if (!plan) {
    // Only an edge that has a mesh is worth a warning. In both cases an empty record stands for
    // the edge, with no flags and no data.
    if (edge->mesh) kpgWarning(1, "Failed to write edgeline for face edge\n");
    return ikvfQxgRecord(writer, KVF_QXG_EDGELINE, false, 0, std::string());
  }
  std::vector<kotVertex *> vertices;
  if (!ikvfQxgEdgeLineVertices(*plan, &vertices)) return 0;
  int listWidth = writer->indexWidth[0], width = listWidth;
  uint32_t base = 0;
  // The base and width flags sit one bit higher here than in a mesh record: 0x03 from narrow
  // becomes 0x06, and with the vertex count flag 0x0E.
  uint32_t flags = 0x08 | (narrow(*plan, listWidth, &width, &base) << 1);
  std::string data;
  if (flags & 0x02) kvfQxgIndexWrite(data, base, listWidth);
  if (flags & 0x04) data.push_back(static_cast<char>(width));
  kvfQxgVarintWrite(data, static_cast<uint32_t>(vertices.size()));
  writer->currentWidth = width;
  uint32_t previous = 0;
  references(writer, data, vertices, base, &previous);
  return ikvfQxgRecord(writer, KVF_QXG_EDGELINE, false, flags, data);
}

// ---- faces and bodies ------------------------------------------------------------------------

namespace {

kvfQxgLayerRef layerOf(const kvfQxgWriter *writer, const kpgAttributeList *list) {
  // References are found by attribute pointer, so this must pick the same attribute as
  // kvfQxgLayersWrite did. Without a match the kind is 0 and no layer is written.
  if (writer->layerCount == 0) return {};
  const kpgAttribute *attribute = ikvfQxgLayerAttribute(list);
  auto found = attribute ? writer->layerRefs.find(attribute) : writer->layerRefs.end();
  return found == writer->layerRefs.end() ? kvfQxgLayerRef{} : found->second;
}

} // namespace

int kvfQxgFaceWrite(kvfQxgWriter *writer, kglFace *face) {
  bool fmesh = ikvfQxgFaceKind(face);
  std::vector<uint32_t> edges;
  if (fmesh) {
    // The edge lines go out before the face's mesh, whose record refers to them by the numbers
    // collected here.
    int r = ikvfQxgFaceEdges(writer, face, &edges,
                             [&](kglEdge *edge) { return kvfQxgEdgeLineWrite(writer, edge); });
    if (r <= 0) return r;
  }
  kvfQxgLayerRef layer = layerOf(writer, &face->attributes);
  int written = 2;
  if (face->mesh) {
    written = kvfQxgMeshWrite(writer, face->mesh, fmesh ? KVF_QXG_KIND_FACE : KVF_QXG_KIND_PLAIN,
                              layer.kind, layer.number, edges);
    if (written <= 0) return written;
  }
  // A missing mesh is only reported; the face still counts as written.
  if (fmesh && written == 2) kpgWarning(1, "Failed to write fmesh for face\n");
  return 1;
}

int kvfQxgBodyWrite(kvfQxgWriter *writer, kglBody *body) {
  uint32_t flags = body->bodyType == 1 ? 0x05 : body->bodyType == 2 ? 0x02 : 0;
  kvfQxgLayerRef layer = layerOf(writer, &body->attributes);
  std::string data;
  if (layer.kind) {
    flags |= layer.kind == 1 ? 0x10 : 0x20;
    kvfQxgVarintWrite(data, layer.number);
  }
  if (ikvfQxgRecord(writer, KVF_QXG_BODY, true, flags, data) <= 0) return 0;
  // No group is open at the start of a body. Without this reset the first mesh could be taken as
  // part of a group that ended with the body before.
  writer->groupFormat = KVF_QXG_NO_FORMAT;
  writer->groupLayerKind = 0;
  writer->groupLayerRef = 0;
  // The body's own mesh passes no layer, since the body record above already carries it.
  if (body->lodGroup &&
      kvfQxgMeshWrite(writer, body->lodGroup, KVF_QXG_KIND_PLAIN, 0, 0, {}) <= 0) {
    kpgError(KVF_QXG_ERROR_PART, 1, "Failed to write body polyform of [%s]\n",
             ikvfShow(writer->path));
    return 0;
  }
  for (kglRegion *region = body->regions; region; region = region->next)
    for (kglShell *shell = region->shells; shell; shell = shell->next)
      for (kglFace *face = shell->faces; face; face = face->next)
        if (kvfQxgFaceWrite(writer, face) <= 0) {
          kpgError(KVF_QXG_ERROR_PART, 1, "Failed to write body face of [%s]\n",
                   ikvfShow(writer->path));
          return 0;
        }
  // Two levels may be open here, the last mesh group and the body. The group must be closed first.
  if (writer->groupFormat != KVF_QXG_NO_FORMAT && ikvfQxgEnd(writer) <= 0) return 0;
  return ikvfQxgEnd(writer);
}
