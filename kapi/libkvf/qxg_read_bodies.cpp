// Reading the bodies of a polygon file: bodies with their region and shell,
// mesh groups and the surfaceless faces of their mesh elements, wireframe
// meshes, edge lines, and the fan, strip, triangle, polyline and line lists
// over the vertex lists of the vertex pool.
#include "ikvf.h"
#include "kvf_qxgread.h"

namespace {

// Mesh groups, mesh elements and wireframes all hand these texts to the sub tag loop, so a message
// naming mesh_group can come from any of the three.
const kolQxgSubTags kGroupTexts = {"Unknown or unexpected sub tag %d in mesh_group - skipping\n",
                                   "Failed to read tag in mesh_group\n", KOL_QXG_ERROR_SUB_TAG};

// The index width of a vertex list, 0 for a list the pool did not make (the
// writer numbers the list of a format without vertices 255).
int listWidth(const kolQxgReader *r, uint32_t list) {
  return list < r->lists.size() ? r->lists[list].width : 0;
}

uint8_t listFormat(const kolQxgReader *r, uint32_t list) {
  return list < r->lists.size() ? r->lists[list].format : 0;
}

// The result of kpgError is passed on as the reader's own result; the bool helpers below drop it
// with a comma and return false instead.
int noList(kolQxgReader *r, uint32_t list) {
  return kpgError(KOL_QXG_ERROR_DATA, 1, "Vertex list %u of tag %d outside the %zu lists of [%s]\n",
                  list, r->tag.id, r->lists.size(), r->path);
}

// The base (flag `baseBit`, a uint of the list's width) and the index width
// (flag `widthBit`, one byte) of an element's references.
bool baseAndWidth(kolQxgReader *r, kolQxgData &data, uint32_t list, uint64_t baseBit,
                  uint64_t widthBit, kolQxgPrimitives *p) {
  // The base is stored in the list's own width and comes before the width byte, so the list's
  // width has to be set first and may be replaced only afterwards. With a list of width 2 and both
  // flags set, two bytes of base are read, then one byte that may narrow the references to width
  // 1. With neither flag nothing is read and the list's width stands.
  p->list = static_cast<int>(list);
  p->base = 0;
  p->width = listWidth(r, list);
  if ((r->tag.flags & baseBit) && !data.uint(p->width, &p->base)) return false;
  if (r->tag.flags & widthBit) {
    uint32_t width;
    if (!data.uint(1, &width) || width < 1 || width > 4) return false;
    p->width = static_cast<int>(width);
  }
  return true;
}

// A mesh object in a new LOD group of the shape's mesh group (one full-detail level).
kotObject *newMesh(kolQxgReader *r, kotLodGroup **made, kappAppearance *appearance,
                   uint8_t format) {
  // The group, its level and the object are linked as they are made, and the caller then ties the
  // group to a face or an edge. The object's key is the format of the vertex list its references
  // point into.
  kotLodGroup *mesh = kotLodGroupCreate();
  kotGroupAddLodGroup(r->meshGroup, mesh);
  kotLod *lod = kotLodCreate();
  lod->nearValue = 0;
  lod->farValue = -1;
  kotLodGroupAppendLod(mesh, lod);
  kotObject *object = kotObjectCreate();
  object->appearance = appearance;
  object->key = format;
  kotLodAddObject(lod, object);
  *made = mesh;
  return object;
}

int noShell(kolQxgReader *r) {
  return kpgError(KOL_QXG_ERROR_DATA, 1, "Tag %d of [%s] outside a body with a shell\n", r->tag.id,
                  r->path);
}

} // namespace

// ---- bodies ---------------------------------------------------------------------------------

int kolQxgReadBody(kolQxgReader *r) {
  static const kolQxgSubTags texts = {"Unknown or unexpected sub tag %d in body - skipping\n",
                                      "Failed to read tag in body\n", KOL_QXG_ERROR_SUB_TAG};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint64_t f = r->tag.flags;
  kolQxgLayerRef layer;
  uint32_t value;
  // Both values are read when both flags are set, since they follow each other in the data; the
  // second then replaces the first, so kind 2 wins over kind 1. Mesh groups keep the same
  // precedence.
  if (f & 0x10) {
    if (!data.varint(&value)) return kolQxgDataError(r, data);
    layer = {1, value};
  }
  if (f & 0x20) {
    if (!data.varint(&value)) return kolQxgDataError(r, data);
    layer = {2, value};
  }
  kolQxgExtra(r, data, 0x3F);
  kglBody *body = kglBodyAlloc();
  // Flag 0x02 wins over 0x04 when both are set: flags 0x06 give type 2, 0x04 alone gives type 1,
  // and neither gives 0.
  body->bodyType = (f & 0x02) ? 2 : (f & 0x04) ? 1 : 0;
  kvfShapeAddLod(r->shape, body);
  if (kolQxgSetLayer(r, &body->attributes, layer) < 0) return -1;
  // The nested readers find their body and shell through the reader. The shell is cleared first so
  // that a body without sub tags can't leave the shell of the body before it in use.
  r->body = body;
  r->shell = nullptr;
  if (r->tag.sub) {
    kglRegion *region = kglRegionAlloc();
    kglBodyAddRegion(body, region);
    r->shell = kglShellAlloc();
    kglRegionAddShell(region, r->shell);
  }
  // Inside the callback 2 stands for an id with no reader here and becomes 0, the answer for an
  // unexpected tag. A negative result becomes -1 and any other result becomes 1.
  return kolQxgReadSubTags(r, texts, [r](int id) {
    int read = id == 37   ? kolQxgReadWireframe(r)
               : id == 38 ? kolQxgReadEdgeLine(r)
               : id == 48 ? kolQxgReadMeshGroup(r)
                          : 2;
    return read == 2 ? 0 : read < 0 ? -1 : 1;
  });
}

int kolQxgReadMeshGroup(kolQxgReader *r) {
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint64_t f = r->tag.flags;
  uint32_t list = 0, appearance = 0, layer = 0, group = 0;
  // The optional fields lie in the order of their flag bits, and the chain of tests keeps that
  // order while stopping at the first one that can't be read.
  if (((f & 0x1) && !data.varint(&list)) || ((f & 0x2) && !data.varint(&appearance)) ||
      ((f & 0x4) && !data.varint(&layer)) || ((f & 0x8) && !data.varint(&group)))
    return kolQxgDataError(r, data);
  kolQxgExtra(r, data, 0xF);
  // List, appearance and layer are kept in the reader because the mesh elements below carry none
  // of them: each element takes its vertex list, and its face the appearance and layer, from here.
  r->groupList = static_cast<int>(list);
  r->groupAppearance = nullptr;
  // An index past the table costs the group its appearance but doesn't stop the reading. With
  // three appearances, index 3 gives the warning and leaves the group's appearance null.
  if ((f & 0x2) && appearance < r->appearances.size())
    r->groupAppearance = r->appearances[appearance];
  else if (f & 0x2)
    kpgWarning(1, "Appearance index out of range in mesh_group (%u,%zu)\n", appearance,
               r->appearances.size());
  r->pendingLayer = (f & 0x8)   ? kolQxgLayerRef{2, group}
                    : (f & 0x4) ? kolQxgLayerRef{1, layer}
                                : kolQxgLayerRef{};
  int result = kolQxgReadSubTags(r, kGroupTexts, [r](int id) {
    int read = id == 38                 ? kolQxgReadEdgeLine(r)
               : (id >= 49 && id <= 52) ? kolQxgReadMeshElement(r)
                                        : 2;
    return read == 2 ? 0 : read < 0 ? -1 : 1;
  });
  // The layer belongs to this group's faces alone, so it is reset once the sub tags are done,
  // whether they succeeded or not.
  r->pendingLayer = {};
  return result;
}

int kolQxgReadMeshElement(kolQxgReader *r) {
  int id = r->tag.id;
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint32_t list = static_cast<uint32_t>(r->groupList);
  kolQxgPrimitives p;
  // The base is read in the list's width, so a list of width 0 must be refused before it. An
  // element without a base gets past this point, and a bad list then shows when its first
  // references are read.
  if ((r->tag.flags & 0x1) && listWidth(r, list) == 0) return noList(r, list);
  if (!baseAndWidth(r, data, list, 0x1, 0x2, &p)) return kolQxgDataError(r, data);
  if (id == 52 && (r->tag.flags & 0x4)) {
    // The face's edge lines: read, not used.
    uint32_t m, value;
    // The width of an edge reference follows from how many edge lines have been read so far, so
    // every edge line must enter r->edges in file order. The count is held against the bytes left
    // before the loop: 10 bytes at width 2 allow at most 5 references.
    int width = kolQxgIndexWidth(r->edges.size());
    if (!data.varint(&m) || data.left() / size_t(width) < m) return kolQxgDataError(r, data);
    for (uint32_t i = 0; i < m; ++i) data.uint(width, &value);
  }
  kolQxgExtra(r, data, id == 52 ? 0x7 : 0x3);
  if (!r->shell) return noShell(r);
  // The face is made only after the data and the shell have been checked, so a malformed element
  // adds nothing to the shell.
  kglFace *face = kglFaceAlloc();
  face->appearance = r->groupAppearance;
  kglShellAddFace(r->shell, face);
  if (kolQxgSetLayer(r, &face->attributes, r->pendingLayer) < 0) return -1;
  // Primitives arrive as sub tags, so an element without any gets a face with no mesh, and
  // p.object is needed only in this branch.
  if (r->tag.sub) {
    kotLodGroup *mesh;
    p.object = newMesh(r, &mesh, r->groupAppearance, listFormat(r, list));
    kglFaceSetMesh(face, mesh);
  }
  // The letter serves the warnings about primitives that don't suit the element. Id 49 gets 0,
  // which accepts triangles and lines alike without a warning.
  p.kind = id == 50 ? 't' : id == 51 ? 'l' : id == 52 ? 'f' : 0;
  return kolQxgReadSubTags(r, kGroupTexts, [&](int sub) {
    return sub >= 64 && sub <= 68 ? (kolQxgReadPrimitives(r, &p) < 0 ? -1 : 1) : 0;
  });
}

int kolQxgReadWireframe(kolQxgReader *r) {
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint32_t list = 0;
  kolQxgPrimitives p;
  if ((r->tag.flags & 0x1) && !data.varint(&list)) return kolQxgDataError(r, data);
  // A wireframe names its own list, as it sits directly in a body and not in a mesh group. Its
  // base and width flags are therefore one bit higher than those of a mesh element.
  if ((r->tag.flags & 0x2) && listWidth(r, list) == 0) return noList(r, list);
  if (!baseAndWidth(r, data, list, 0x2, 0x4, &p)) return kolQxgDataError(r, data);
  kolQxgExtra(r, data, 0x7);
  if (r->tag.sub) {
    // The object goes into the body's own mesh, at the level from 0 to -1, the same range newMesh
    // gives its levels. No shell is involved, unlike for faces and edge lines.
    kotLod *lod = kotLodGroupGetLod(kglBodyGetMesh(r->meshGroup, r->body), 0, -1, nullptr);
    p.object = kotObjectCreate();
    p.object->appearance = &kappWireframe;
    p.object->key = listFormat(r, list);
    kotLodAddObject(lod, p.object);
  }
  p.kind = 'w';
  // The writer places the edge lines met while the wireframe is open in it.
  return kolQxgReadSubTags(r, kGroupTexts, [&](int sub) {
    int read = sub == 38                  ? kolQxgReadEdgeLine(r)
               : (sub >= 64 && sub <= 68) ? kolQxgReadPrimitives(r, &p)
                                          : 2;
    return read == 2 ? 0 : read < 0 ? -1 : 1;
  });
}

// ---- edge lines and primitives --------------------------------------------------------------

namespace {

// The next vertex of an element's delta-coded references; false (after an
// error for one outside the list) when the data or the list end.
bool nextVertex(kolQxgReader *r, kolQxgData &data, const kolQxgPrimitives &p, int64_t *previous,
                kotVertex **vertex) {
  // Each stored value is turned into an index by kolQxgDeltaNext, which works from the caller's
  // previous value; the base is added after that, in 64 bits, so it doesn't become part of the
  // running value.
  uint32_t value;
  if (!data.uint(p.width, &value)) return kolQxgDataError(r, data), false;
  uint64_t index = uint64_t(kolQxgDeltaNext(value, previous, p.width)) + p.base;
  // A list number outside the pool counts as a list of no vertices, so the test below refuses
  // every index before the list is touched.
  size_t count = size_t(p.list) < r->lists.size() ? r->lists[size_t(p.list)].vertices.size() : 0;
  if (index >= count) {
    kpgError(KOL_QXG_ERROR_DATA, 1,
             "Vertex %llu of tag %d outside the %zu vertices of list %d of [%s]\n",
             (unsigned long long)index, r->tag.id, count, p.list, r->path);
    return false;
  }
  *vertex = r->lists[size_t(p.list)].vertices[index];
  return true;
}

// n references into a new array (n no more than the data can hold).
bool vertices(kolQxgReader *r, kolQxgData &data, const kolQxgPrimitives &p, uint64_t n,
              int64_t *previous, std::vector<kotVertex *> *out) {
  // With no references the list isn't looked at, so an element that names a bad list but uses no
  // vertices still reads.
  out->clear();
  if (n == 0) return true;
  // This test also protects the division on the next line from a width of 0.
  if (p.width < 1) return noList(r, static_cast<uint32_t>(p.list)), false;
  // The count comes from the file, so it is checked before the array grows to it. Dividing the
  // bytes left avoids a product that could overflow: with 10 bytes at width 2, five references
  // pass and six are refused.
  if (data.left() / size_t(p.width) < n) return kolQxgDataError(r, data), false;
  out->resize(n);
  for (kotVertex *&v : *out)
    if (!nextVertex(r, data, p, previous, &v)) return false;
  return true;
}

} // namespace

int kolQxgReadEdgeLine(kolQxgReader *r) {
  static const kolQxgSubTags texts = {"Unknown or unexpected sub tag %d in edgeLine - skipping\n",
                                      "Failed to read tag in edgeLine\n", KOL_QXG_ERROR_SUB_TAG};
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  uint64_t f = r->tag.flags;
  uint32_t list = 0, n = 0;
  kolQxgPrimitives p;
  std::vector<kotVertex *> chain;
  int64_t previous = -1;
  if ((f & 0x1) && !data.varint(&list)) return kolQxgDataError(r, data);
  // 0xA joins the base flag 0x2 and the vertex count flag 0x8, the two fields that can't be read
  // without the width of the list.
  if ((f & 0xA) && listWidth(r, list) == 0) return noList(r, list);
  if (!baseAndWidth(r, data, list, 0x2, 0x4, &p) || ((f & 0x8) && !data.varint(&n)))
    return kolQxgDataError(r, data);
  if (!vertices(r, data, p, n, &previous, &chain)) return -1;
  kolQxgExtra(r, data, 0xF);
  if (!r->shell) return noShell(r);
  kglEdge *edge = kglEdgeAlloc();
  // An edge line without vertices is entered too, so the number of edges keeps step with the edge
  // lines in the file. Mesh elements of id 52 derive their reference width from that number.
  r->edges.push_back(edge);
  // One wireframe per shell, made at the first edge line that finds none, takes the edges that
  // follow.
  if (!r->shell->wireframes) kglShellAddWireframe(r->shell, kglWireframeAlloc());
  kglWireframeAddEdge(r->shell->wireframes, edge);
  if (n > 0) {
    kotLodGroup *mesh;
    kotObject *object = newMesh(r, &mesh, &kappWireframe, listFormat(r, list));
    kglEdgeSetMesh(edge, mesh);
    kotObjectAddPolyline(r->meshGroup, object, static_cast<int>(n), chain.data());
  }
  return kolQxgReadSubTags(r, texts, [](int) { return 0; });
}

namespace {

// Fans and strips, ids 64 and 65, share one set of texts, which is also the one for an id not
// named here.
const kolQxgSubTags &primitiveTexts(int id) {
  static const kolQxgSubTags fans = {
      "Unknown or unexpected sub tag %d in triangle strip - skipping\n",
      "Failed to read tag in triangle strip\n", KOL_QXG_ERROR_SUB_TAG};
  static const kolQxgSubTags triangles = {
      "Unknown or unexpected sub tag %d in triangle list - skipping\n",
      "Failed to read tag in triangle list\n", KOL_QXG_ERROR_SUB_TAG};
  static const kolQxgSubTags polylines = {
      "Unknown or unexpected sub tag %d in polyline list - skipping\n",
      "Failed to read tag in polyline list\n", KOL_QXG_ERROR_SUB_TAG};
  static const kolQxgSubTags lines = {"Unknown or unexpected sub tag %d in line list - skipping\n",
                                      "Failed to read tag in line list\n", KOL_QXG_ERROR_SUB_TAG};
  return id == 66 ? triangles : id == 67 ? polylines : id == 68 ? lines : fans;
}

void kindWarning(int id, char kind) {
  // Ids 64 to 66 carry triangles, 67 and 68 lines. A mismatch is reported and the primitive is
  // still added to the object.
  bool triangles = id <= 66;
  if (triangles && kind == 'l') kpgWarning(1, "Got triangles in an lmesh\n");
  if (triangles && kind == 'w') kpgWarning(1, "Got triangles in a wireframe\n");
  if (!triangles && (kind == 't' || kind == 'f')) kpgWarning(1, "Got lines in an %cmesh\n", kind);
}

// Runs of fans, strips or polylines: a run count, then per run its count c
// and, for c > 0, c + `extra` references.
bool runs(kolQxgReader *r, kolQxgData &data, const kolQxgPrimitives &p, int extra,
          int64_t *previous) {
  uint32_t count, c;
  std::vector<kotVertex *> v;
  if (!data.varint(&count)) return kolQxgDataError(r, data), false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!data.varint(&c)) return kolQxgDataError(r, data), false;
    // An empty run stores no references at all, not even the `extra` ones, so reading on here
    // would take vertices that belong to the next run.
    if (c == 0) continue;
    // A fan or strip of c triangles has c + 2 vertices and a polyline of c lines has c + 1, so a
    // fan with c = 3 reads five references. The sum is made in 64 bits so a large c can't wrap,
    // and `previous` carries on from one run to the next.
    if (!vertices(r, data, p, uint64_t(c) + uint64_t(extra), previous, &v)) return false;
    int n = static_cast<int>(v.size());
    if (r->tag.id == 64) kotObjectAddFan(r->meshGroup, p.object, n, v.data());
    if (r->tag.id == 65) kotObjectAddStrip(r->meshGroup, p.object, n, v.data());
    if (r->tag.id == 67) kotObjectAddPolyline(r->meshGroup, p.object, n, v.data());
  }
  return true;
}

// A counted list of `each`-vertex primitives.
bool list(kolQxgReader *r, kolQxgData &data, const kolQxgPrimitives &p, int each,
          int64_t *previous) {
  uint32_t count;
  std::vector<kotVertex *> v;
  if (!data.varint(&count)) return kolQxgDataError(r, data), false;
  // The product is made in 64 bits, so a huge count fails the size check in vertices() and doesn't
  // wrap to a small number. A count of 2 with three vertices each reads six references, giving
  // triangles from 0, 1, 2 and 3, 4, 5.
  if (!vertices(r, data, p, uint64_t(count) * uint64_t(each), previous, &v)) return false;
  for (size_t i = 0; i + size_t(each) <= v.size(); i += size_t(each)) {
    if (each == 3) kotObjectAddListTriangle(r->meshGroup, p.object, v[i], v[i + 1], v[i + 2]);
    if (each == 2) kotObjectAddListLine(r->meshGroup, p.object, v[i], v[i + 1]);
  }
  return true;
}

} // namespace

int kolQxgReadPrimitives(kolQxgReader *r, kolQxgPrimitives *p) {
  int id = r->tag.id;
  kolQxgData data;
  if (kolQxgReadData(r, &data) < 0) return -1;
  kindWarning(id, p->kind);
  // The delta coding starts afresh at -1 for each primitive element, while the base, width and
  // target object come from the enclosing element through p.
  int64_t previous = -1;
  bool read = id == 66   ? list(r, data, *p, 3, &previous)
              : id == 68 ? list(r, data, *p, 2, &previous)
                         : runs(r, data, *p, id == 67 ? 1 : 2, &previous);
  if (!read) return -1;
  kolQxgExtra(r, data, 0);
  return kolQxgReadSubTags(r, primitiveTexts(id), [](int) { return 0; });
}
