// The OL reader's meshes: a polyform (the vertex table of a body, face or
// edge) becomes one LOD group of the shape's mesh group, with its levels of
// detail, mesh objects and primitives; generic vertex attributes of load
// cases; the reconciliation of vertex formats; and the meshes that a texture
// update supplies in place of a face's or body's polyform.
#include <cmath>
#include <cstring>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

kotGroup *meshGroup(const kol6Reader *r) { return r->shape->meshGroup; }

// Three for the position, then 3 for a normal, 4 for a colour and 2 for texture coordinates.
// Normal and texture make 8, and all parts make 12, the size of the values array in readVertices.
int floatsOf(uint8_t format) {
  return 3 + ((format & KOT_FORMAT_NORMAL) ? 3 : 0) + ((format & KOT_FORMAT_COLOUR) ? 4 : 0) +
         ((format & KOT_FORMAT_TEXTURE) ? 2 : 0);
}

// A vertex from its values in the standard layout.
kotVertex *standardVertex(kol6Reader *r, uint8_t format, const float *v) {
  const float *normal = nullptr, *colour = nullptr, *uv = nullptr;
  // The parts follow the position in the order counted by floatsOf, without gaps for missing ones.
  // With normal and texture the normal is at v + 3 and uv at v + 6, and colour stays null.
  const float *at = v + 3;
  if (format & KOT_FORMAT_NORMAL) normal = at, at += 3;
  if (format & KOT_FORMAT_COLOUR) colour = at, at += 4;
  if (format & KOT_FORMAT_TEXTURE) uv = at;
  return r->makeVertex(meshGroup(r), format, v, normal, colour, uv);
}

// One vertex of the packed layout (binary only): the position, a packed
// normal, then colour and texture values as the format has them.
kotVertex *packedVertex(kol6Reader *r, uint8_t format, int *failed) {
  float position[3], colour[4], uv[2], normal[3];
  uint16_t packed[2];
  // The two packed shorts are there whatever the format says, so the normal is read and passed on
  // without a test of its bit.
  if (kol6ReadFloats(r, KVF_OL_VERTEX, 3, position) < 0 ||
      kol6ReadShorts(r, KVF_OL_VERTEX, 2, packed) < 0 ||
      ((format & KOT_FORMAT_COLOUR) && kol6ReadFloats(r, KVF_OL_VERTEX, 4, colour) < 0) ||
      ((format & KOT_FORMAT_TEXTURE) && kol6ReadFloats(r, KVF_OL_VERTEX, 2, uv) < 0)) {
    *failed = 1;
    // Null alone would be ambiguous: makeVertex can refuse a vertex too. The failed mark tells
    // readVertices that reading itself went wrong.
    return nullptr;
  }
  kol6UnpackNormal(normal, packed);
  return r->makeVertex(meshGroup(r), format, position, normal,
                       (format & KOT_FORMAT_COLOUR) ? colour : nullptr,
                       (format & KOT_FORMAT_TEXTURE) ? uv : nullptr);
}

int corrupt(const kol6Reader *r) {
  return kpgError(KOL6_ERROR_CORRUPT, 1, "Error while reading [%s], the file may be corrupt.\n",
                  ikvfShow(r->assembly->shapeFileName));
}

int readVertices(kol6Reader *r, int64_t remembered) {
  uint8_t format = r->vertexFormat;
  int32_t n = r->vertexCount;
  int standard = floatsOf(format);
  // The layout is told by size, as nothing in the header names it. Take 100 vertices with normals:
  // the standard layout has 6 floats each, while packed ones take 16 bytes, so 1600 / 400 gives 4,
  // which differs from 6. The product is formed in 64 bits so that a large count cannot overflow.
  bool packed = !r->ascii && remembered != 0 && n > 0 && remembered / (4 * int64_t{n}) != standard;
  r->vertices.clear();
  r->vertices.reserve(static_cast<size_t>(n));
  // Room for the largest standard vertex, with position, normal, colour and texture.
  float values[12];
  for (int32_t i = 0; i < n; ++i) {
    int failed = 0;
    kotVertex *v;
    if (packed) {
      v = packedVertex(r, format, &failed);
    } else {
      failed = kol6ReadFloats(r, KVF_OL_VERTEX, standard, values) < 0;
      v = failed ? nullptr : standardVertex(r, format, values);
    }
    if (failed) return -1;
    // The values were read but no vertex came of them. Leaving it out would shift the later
    // vertices, and the primitives refer to them by index.
    if (!v) return corrupt(r);
    r->vertices.push_back(v);
  }
  return 0;
}

// Both kinds of child use r->vertices, which is why kol6ReadPolyform fills it before it reads the
// children.
int polyformChild(kol6Reader *r, int tag, void *context) {
  if (tag == KVF_OL_LOD) return kol6ReadLod(r, static_cast<kotLodGroup *>(context));
  if (tag == KVF_OL_VERTEX_ATTRIBUTE) return kol6ReadVertexAttribute(r);
  return 1;
}

// Reverses a list chained through one link field.
template <typename T>
T *reversed(T *head, T *T::*link) {
  // Relinks the nodes in place through the given member and allocates nothing; a null head gives
  // null back.
  T *out = nullptr;
  while (head) {
    T *next = head->*link;
    head->*link = out;
    out = head;
    head = next;
  }
  return out;
}

// The adders put each primitive list's newest entry first: turned back to
// the file's order, so that the mesh writes out as it was read.
void restoreOrder(kotObject *o) {
  // Triangles and lines are chained by their ordered link here, not by next; with the wrong member
  // another chain would be turned round.
  o->orderedTriangles = reversed(o->orderedTriangles, &kotTriangle::ordered);
  o->fanRuns = reversed(o->fanRuns, &kotRun::next);
  o->stripRuns = reversed(o->stripRuns, &kotRun::next);
  o->polylines = reversed(o->polylines, &kotPolyline::next);
  o->orderedLines = reversed(o->orderedLines, &kotLine::ordered);
  o->points = kol6TurnRound(o->points);
}

} // namespace

void kol6RestoreObjectOrder(kotObject *object) { restoreOrder(object); }

void kol6UnpackNormal(float out[3], const uint16_t packed[2]) {
  uint16_t p = packed[0], a = packed[1];
  // The first short is the angle from the Z axis in steps of pi / 65536, the second the turn about
  // it in steps of pi / 32768. For 32768 and 0 the result is 0, -1, 0; for 32768 and 16384 it is
  // 1, 0, 0.
  if (p != 0) {
    double theta = p * M_PI / 65536, phi = a * M_PI / 32768;
    out[0] = static_cast<float>(std::sin(phi) * std::sin(theta));
    out[1] = static_cast<float>(-std::cos(phi) * std::sin(theta));
    out[2] = static_cast<float>(std::cos(theta));
    return;
  }
  // A first short of 0 would mean the Z axis whatever the turn, so the second is free to pick one
  // of the six axis directions exactly. A number above 5 gives +Z.
  static const float axes[6][3] = {{0, 0, 1},  {0, 1, 0},  {1, 0, 0},
                                   {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  std::memcpy(out, axes[a > 5 ? 0 : a], sizeof axes[0]);
}

kotVertex *kol6CreateVertex(kotGroup *group, int format, const float position[3],
                            const float *normal, const float *colour, const float *uv) {
  int rejected = 0;
  kotVertex *v = kotGroupAddVertexChecked(group, format, position, normal, colour, uv, &rejected);
  // The warning is for a refused vertex; the caller still gets null and has to deal with it.
  if (!v && rejected) kpgWarning(2, "Bad vertex point found!\n");
  return v;
}

int kol6ReadPolyform(kol6Reader *r, kotLodGroup **out) {
  *out = nullptr;
  // Without tessellation in the output the element is passed over and *out stays null, so a return
  // of 0 does not promise a mesh.
  if (!(r->file->outputFlags & KVF_OUTPUT_TESSELLATION)) return kol6SkipElement(r, 0);
  // A mesh from a texture update takes the place of this one. The file's element must still be
  // skipped first, so that reading goes on behind it.
  if (r->mapped) {
    if (kol6SkipElement(r, 0) < 0) return -1;
    *out = kol6BuildMappedMesh(r);
    return *out ? 0 : -1;
  }
  if (kol6Open(r) < 0) return -1;
  // The 5 bytes are the vertex type (1) and the vertex count (4), read just below; readVertices
  // compares the rest with the standard vertex size. ASCII files have no packed layout and give 0.
  int64_t remembered = r->ascii ? 0 : r->payload - 5;
  kotLodGroup *group = kotLodGroupCreate();
  // The group is linked to the shape's mesh group from the start, so each error return after this
  // has to delete it.
  kotGroupAddLodGroup(meshGroup(r), group);
  int32_t count;
  // The smallest vertex is a position of three floats, hence 12 bytes each. The check comes before
  // readVertices reserves space for the count.
  if (kol6ReadByte(r, KVF_OL_VERTEX_TYPE, &r->vertexFormat) < 0 ||
      kol6ReadInt(r, KVF_OL_VERTEX_COUNT, &count) < 0 ||
      kol6CountFits(r, "Vertex count", count, 12) < 0) {
    kotLodGroupDelete(group);
    return -1;
  }
  r->vertexCount = count;
  // kol6ReadMesh adds each object it makes to this list, and the objects are put in order from it
  // at the end.
  r->objects.clear();
  if (readVertices(r, remembered) < 0 || kol6ValuesDone(r) < 0) {
    kotLodGroupDelete(group);
    return -1;
  }
  // kol6ReadMesh sets this when a mesh asks for another vertex format than the polyform's.
  r->formatMismatch = 0;
  if (kol6ReadChildren(r, polyformChild, group) < 0) {
    r->vertices.clear();
    kotLodGroupDelete(group);
    return -1;
  }
  // Must run before the vertex table is cleared, since it goes through that table, and after the
  // children, since they create the uses it compares.
  if (r->formatMismatch) kol6ReconcileVertexFormats(r);
  r->vertices.clear();
  for (kotObject *o : r->objects) restoreOrder(o);
  r->objects.clear();
  // The same turn for the objects of each level; a direct read leaves them in the order the adder
  // produced.
  if (!r->direct) kotLodGroupReverseObjects(group);
  *out = group;
  return 0;
}

namespace {

int lodChild(kol6Reader *r, int tag, void *context) {
  if (tag != KVF_OL_MESH) return 1;
  return kol6ReadMesh(r, static_cast<kotLod *>(context));
}

} // namespace

int kol6ReadLod(kol6Reader *r, kotLodGroup *group) {
  if (kol6Open(r) < 0) return -1;
  kotLod *lod = kotLodCreate();
  // Linked before its values are read: on an error the level is left in the group, which
  // kol6ReadPolyform then deletes.
  kotLodGroupAppendLod(group, lod);
  float range[2];
  uint8_t transition, referenceSet;
  // The centre follows in the file just when referenceSet is not 0, and it is read straight into
  // the level. hasCentre turns any such value into 1.
  if (kol6ReadFloats(r, KVF_OL_SWITCH_IN, 1, &range[0]) < 0 ||
      kol6ReadFloats(r, KVF_OL_SWITCH_OUT, 1, &range[1]) < 0 ||
      kol6ReadByte(r, KVF_OL_TRANSITION, &transition) < 0 ||
      kol6ReadByte(r, KVF_OL_REFERENCE_SET, &referenceSet) < 0 ||
      (referenceSet && kol6ReadFloats(r, KVF_OL_REFERENCE, 3, lod->centre) < 0) ||
      kol6ValuesDone(r) < 0)
    return -1;
  lod->nearValue = range[0];
  lod->farValue = range[1];
  lod->key = transition;
  lod->hasCentre = referenceSet ? 1 : 0;
  return kol6ReadChildren(r, lodChild, lod);
}

// ---- mesh objects and their primitives ------------------------------------------------------

namespace {

// Each case hands the object to a reader that resolves indices against r->vertices, so a mesh is
// meaningful inside its own polyform alone.
int meshChild(kol6Reader *r, int tag, void *context) {
  kotObject *o = static_cast<kotObject *>(context);
  switch (tag) {
    case KVF_OL_TRIFAN:
    case KVF_OL_TRISTRIP:
      // readRun has the signature of kol6ReadStripOrFan and kol6ReadRawRun, so the reader chooses
      // between them; the last argument is 1 for a fan.
      return r->readRun(r, o, tag == KVF_OL_TRIFAN);
    case KVF_OL_TRIANGLE:
      return kol6ReadTriangles(r, o);
    case KVF_OL_POLYLINE:
      return kol6ReadPolyline(r, o);
    case KVF_OL_LINE:
      return kol6ReadLines(r, o);
    case KVF_OL_POINT:
      return kol6ReadPoints(r, o);
    default:
      return 1;
  }
}

kappAppearance *meshAppearance(kol6Reader *r, int32_t index) {
  // Index -2 stands for the shared wireframe appearance and has to be caught before the table
  // lookup, except in direct mode, where it goes through the lookup like other indices.
  if (index == -2 && !r->direct) return &kappWireframe;
  return kol6AppearanceAt(r, index, "Mesh appearance index (%d) too high - ignored\n");
}

} // namespace

int kol6ReadMesh(kol6Reader *r, kotLod *lod) {
  if (kol6Open(r) < 0) return -1;
  kotObject *o = kotObjectCreate();
  kotLodAddObject(lod, o);
  // The level holds the object; this list just remembers it for restoreOrder, so nothing is freed
  // through it.
  r->objects.push_back(o);
  int32_t decal, appearance;
  uint8_t lock, plane, format;
  if (kol6ReadInt(r, KVF_OL_DECAL_OFFSET, &decal) < 0 ||
      kol6ReadInt(r, KVF_OL_APPEARANCE, &appearance) < 0 ||
      kol6ReadByte(r, KVF_OL_APPEARANCE_LOCK, &lock) < 0 ||
      kol6ReadByte(r, KVF_OL_RENDER_PLANE, &plane) < 0 ||
      kol6ReadByte(r, KVF_OL_VERTEX_TYPE, &format) < 0 || kol6ValuesDone(r) < 0)
    return -1;
  // The low byte alone is kept: 0x102 gives 2. sortObjects later reads it to tell text (1) and
  // arrows (2) from the rest of a markup.
  o->markupPart = static_cast<uint8_t>(decal & 0xFF);
  o->appearance = meshAppearance(r, appearance);
  o->key = format;
  // Vertices are shared by the meshes of a polyform, so the difference is just noted here and
  // settled once all of them have been read.
  if (format != r->vertexFormat) r->formatMismatch = 1;
  // Has to be set before the children are read, because the run adders act on the object's mode.
  if (r->direct) o->mode |= KOT_MODE_RAW_RUNS;
  return kol6ReadChildren(r, meshChild, o);
}

namespace {

// Measured against the table as it stands, so while the table is empty no index is in range, not
// even 0.
bool inRange(const kol6Reader *r, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < r->vertices.size();
}

kotVertex *vertexAt(const kol6Reader *r, int32_t index) {
  return r->vertices[static_cast<size_t>(index)];
}

// The vertices of a run; an index out of range stands for vertex 0.
std::vector<kotVertex *> runVertices(kol6Reader *r, const std::vector<int32_t> &indices,
                                     const char *warning) {
  std::vector<kotVertex *> out;
  out.reserve(indices.size());
  for (int32_t i : indices) {
    if (!inRange(r, i)) {
      // The warning text is used as the format and must take exactly one int.
      kpgWarning(1, warning, i);
      // Replacing the index, not dropping it, keeps the run's length and the place of each later
      // vertex. With 5 vertices, the indices 0, 9, 2 become 0, 0, 2.
      i = 0;
    }
    // Tested again because in an empty table 0 is out of range as well; the entry is then null and
    // the vector is not read.
    out.push_back(inRange(r, i) ? vertexAt(r, i) : nullptr);
  }
  return out;
}

const char *const STRIP_RESET = "Triangle strip vertex index (%d) is out of range - reset\n";

} // namespace

namespace {

// Primitives of group indices each (3 a triangle, 2 a line, 1 a point); one
// with an index out of range is left out with its warning.
void addPrimitives(kol6Reader *r, kotObject *o, const std::vector<int32_t> &i, int group) {
  // An incomplete group at the end is left out: 7 indices read as triangles give two, and the
  // seventh is not used.
  for (size_t k = 0; k + static_cast<size_t>(group) <= i.size(); k += static_cast<size_t>(group)) {
    bool ok = true;
    for (int g = 0; g < group; ++g) ok = ok && inRange(r, i[k + static_cast<size_t>(g)]);
    if (!ok && group == 3)
      kpgWarning(1, "Triangle vertex index (%d,%d,%d) is out of range - ignored\n", i[k], i[k + 1],
                 i[k + 2]);
    else if (!ok && group == 2)
      kpgWarning(1, "Line vertex index (%d,%d) is out of range - ignored\n", i[k], i[k + 1]);
    else if (!ok)
      kpgWarning(1, "Point vertex index (%d) is out of range - ignored\n", i[k]);
    // Unlike a run, each group stands alone, so dropping one does not disturb its neighbours.
    if (!ok) continue;
    if (group == 3)
      kotObjectAddListTriangle(meshGroup(r), o, vertexAt(r, i[k]), vertexAt(r, i[k + 1]),
                               vertexAt(r, i[k + 2]));
    else if (group == 2)
      kotObjectAddListLine(meshGroup(r), o, vertexAt(r, i[k]), vertexAt(r, i[k + 1]));
    else
      kotObjectAddPoint(meshGroup(r), o, vertexAt(r, i[k]));
  }
}

int readPrimitives(kol6Reader *r, kotObject *o, int group) {
  std::vector<int32_t> indices;
  // The whole list is read before the first primitive is added, so a read error adds none from
  // this list.
  if (kol6ReadIndexList(r, group, &indices) < 0) return -1;
  addPrimitives(r, o, indices, group);
  return 0;
}

} // namespace

int kol6ReadTriangles(kol6Reader *r, kotObject *o) { return readPrimitives(r, o, 3); }

int kol6ReadStripOrFan(kol6Reader *r, kotObject *o, int fan) {
  std::vector<int32_t> indices;
  if (kol6ReadIndexList(r, 1, &indices) < 0) return -1;
  std::vector<kotVertex *> v = runVertices(r, indices, STRIP_RESET);
  int n = static_cast<int>(v.size());
  // Fewer than three vertices span no triangle; the run is dropped and reading goes on.
  if (n < 3) return 0;
  if (fan) {
    kotObjectAddFan(meshGroup(r), o, n, v.data());
    return 0;
  }
  kotRun *run = kotObjectAddStrip(meshGroup(r), o, n, v.data());
  // When strips are to be kept, the run also stores its vertex sequence, copied because v ends
  // with this function. A run that already holds its vertices is left alone, as its array would be
  // lost otherwise.
  if (run && (r->file->modeFlags & KOL6_READ_KEEP_STRIPS) && !run->vertices) {
    run->vertices = static_cast<kotVertex **>(kpgMalloc(sizeof(kotVertex *) * v.size()));
    std::memcpy(run->vertices, v.data(), sizeof(kotVertex *) * v.size());
    run->count = n;
  }
  return 0;
}

// The counterpart of kol6ReadStripOrFan for objects that kol6ReadMesh has put in raw-run mode. It
// resets bad indices and drops short runs in the same way, but needs no extra copy for kept
// strips.
int kol6ReadRawRun(kol6Reader *r, kotObject *o, int fan) {
  std::vector<int32_t> indices;
  if (kol6ReadIndexList(r, 1, &indices) < 0) return -1;
  std::vector<kotVertex *> v = runVertices(r, indices, STRIP_RESET);
  int n = static_cast<int>(v.size());
  if (n < 3) return 0;
  // The object is in raw-run mode: the run keeps its vertices, no triangles.
  if (fan)
    kotObjectAddFan(meshGroup(r), o, n, v.data());
  else
    kotObjectAddStrip(meshGroup(r), o, n, v.data());
  return 0;
}

int kol6ReadPolyline(kol6Reader *r, kotObject *o) {
  std::vector<int32_t> indices;
  if (kol6ReadIndexList(r, 1, &indices) < 0) return -1;
  std::vector<kotVertex *> v =
      runVertices(r, indices, "Polyline vertex index (%d) is out of range - reset\n");
  // A polyline of one point or none is dropped without a message. A bad index does not shorten it,
  // since runVertices resets it to 0.
  if (v.size() >= 2) kotObjectAddPolyline(meshGroup(r), o, static_cast<int>(v.size()), v.data());
  return 0;
}

int kol6ReadLines(kol6Reader *r, kotObject *o) { return readPrimitives(r, o, 2); }

int kol6ReadPoints(kol6Reader *r, kotObject *o) { return readPrimitives(r, o, 1); }

// ---- generic vertex attributes --------------------------------------------------------------

namespace {

struct AttributeChild {
  kpgAttributeList list;
};

int vertexAttributeChild(kol6Reader *r, int tag, void *context) {
  if (tag != KVF_OL_ATTRIBUTE_USE) return 1;
  return kol6ReadAttributeUse(r, &static_cast<AttributeChild *>(context)->list);
}

// The load case of the name takes the attributes; a group made here for a
// name that is no load case is not kept.
void mergeIntoLoadCase(kol6Reader *r, const char *name, const kpgAttributeList *attributes) {
  kvfPropertyGroup *group = kvfAssemblyGetPropertyGroup(r->assembly, name);
  // The owner shows where the group came from: one that belongs to this assembly was there before,
  // any other was made by the lookup and has to be freed or added below.
  bool own = group->owner == r->assembly;
  if (!kvfPropertyGroupIsLoadCase(group)) {
    if (!own) kvfPropertyGroupFree(group);
    return;
  }
  // An existing load case is extended in place; a new one is filled first and then given to the
  // assembly.
  kpgAttributeListMerge(&group->properties, attributes);
  if (!own) kvfAssemblyAddPropertyGroup(r->assembly, group);
}

} // namespace

int kol6ReadVertexAttribute(kol6Reader *r) {
  uint8_t flags;
  int32_t header[4]; // type, data type, stride, vertex count
  if (kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_FLAGS, &flags) < 0 ||
      kol6ReadStringValue(r, KVF_OL_ID) < 0)
    return -1;
  // Interned at once, because the name lies in the reader's buffer, which later reads may reuse.
  const char *name = kpgStringIntern(r->buffer, 1);
  static const int keys[4] = {KVF_OL_TYPE, KVF_OL_DATA_TYPE, KVF_OL_STRIDE, KVF_OL_VERTEX_COUNT};
  for (int i = 0; i < 4; ++i)
    if (kol6ReadInt(r, keys[i], &header[i]) < 0) return -1;
  // The values below are read as floats, so another data type cannot be taken in; the -1 ends the
  // reading of the polyform too.
  if (header[1] != 0) {
    kpgWarning(1, "Can not read generic vertex attribute of type other than float\n");
    return -1;
  }
  int64_t stride = static_cast<uint32_t>(header[2]), count = static_cast<uint32_t>(header[3]);
  // The second check is needed for a count of 0: the first product is then 0 whatever the stride,
  // yet the limit vector is still sized by the stride. Twice the stride stands for one row each of
  // minimum and maximum.
  if (kol6CountFits(r, "Vertex attribute values", stride * count, 4) < 0 ||
      kol6CountFits(r, "Vertex attribute stride", 2 * stride, 4) < 0)
    return -1;
  std::vector<float> values(static_cast<size_t>(stride * count)),
      limit(static_cast<size_t>(stride));
  // Minimum and maximum share one vector because neither is kept; they are read so that the
  // position is right for what follows.
  if ((!values.empty() &&
       kol6ReadFloats(r, KVF_OL_VALUE, static_cast<int>(values.size()), values.data()) < 0) ||
      ((flags & 0x1) &&
       kol6ReadFloats(r, KVF_OL_MINIMUM, static_cast<int>(stride), limit.data()) < 0) ||
      ((flags & 0x2) &&
       kol6ReadFloats(r, KVF_OL_MAXIMUM, static_cast<int>(stride), limit.data()) < 0) ||
      kol6ValuesDone(r) < 0)
    return -1;
  // Values beyond the polyform's vertices belong to no vertex.
  for (int64_t i = 0; stride > 0 && i < count && i < static_cast<int64_t>(r->vertices.size()); ++i)
    kotVertexSetAttribute(r->vertices[static_cast<size_t>(i)], name, static_cast<uint32_t>(stride),
                          header[0], 0, &values[static_cast<size_t>(i * stride)]);
  AttributeChild context{};
  int result = kol6ReadChildren(r, vertexAttributeChild, &context);
  if (result == 0) mergeIntoLoadCase(r, name, &context.list);
  // The list is cleared whether or not the children were read without error; the merge happens
  // after success alone.
  kpgAttributeListClear(&context.list);
  return result;
}

// ---- vertex formats -------------------------------------------------------------------------

namespace {

// The kinds not named are treated as text, so a new kind of use would need a case of its own here
// and in replaceIn.
kotObject *userObject(const kotUse *use) {
  switch (use->kind) {
    case KOT_USE_TRIANGLE:
      return static_cast<kotTriangle *>(use->primitive)->object;
    case KOT_USE_LINE:
      return static_cast<kotLine *>(use->primitive)->object;
    case KOT_USE_POINT:
      return static_cast<kotPoint *>(use->primitive)->object;
    default:
      return static_cast<kotText *>(use->primitive)->object;
  }
}

void replaceIn(const kotUse &use, kotVertex *from, kotVertex *to) {
  switch (use.kind) {
    case KOT_USE_TRIANGLE:
      kotTriangleReplaceVertex(static_cast<kotTriangle *>(use.primitive), from, to, nullptr);
      break;
    case KOT_USE_LINE:
      kotLineReplaceVertex(static_cast<kotLine *>(use.primitive), from, to);
      break;
    case KOT_USE_POINT:
      kotPointReplaceVertex(static_cast<kotPoint *>(use.primitive), from, to);
      break;
    default:
      kotTextReplaceVertex(static_cast<kotText *>(use.primitive), from, to);
      break;
  }
}

void reconcile(kol6Reader *r, kotVertex *v) {
  // The uses are copied first, because replaceIn changes which vertex a primitive uses and so may
  // relink v->uses during the walk.
  std::vector<kotUse> uses;
  bool agree = true;
  for (kotUse *u = v->uses; u; u = u->next) {
    uses.push_back(*u);
    // Each user's format is compared with that of the first one, so agreement with the first means
    // agreement of all.
    agree = agree && userObject(u)->key == userObject(v->uses)->key;
  }
  // No primitive uses this vertex, so there is no format to fit it to.
  if (uses.empty()) return;
  if (agree) {
    uint8_t format = userObject(&uses[0])->key;
    // A vertex that gains its normal here takes its first triangle's; one
    // that has its own from the file keeps it.
    bool gains = (format & KOT_FORMAT_NORMAL) && !(v->format & KOT_FORMAT_NORMAL);
    // With one format among the users the vertex itself can be changed, and no second one is
    // needed.
    v->format = format;
    if (gains && uses[0].kind == KOT_USE_TRIANGLE)
      std::memcpy(v->values, static_cast<kotTriangle *>(uses[0].primitive)->normal,
                  sizeof(float[3]));
    return;
  }
  // The users differ, so one vertex cannot serve them all. If it has a normal and is shared by
  // triangles with normals and lines without, the triangles keep it and the lines move to a vertex
  // of their own format at the same position.
  for (const kotUse &use : uses) {
    uint8_t format = userObject(&use)->key;
    if (format == v->format) continue;
    kotVertex *replacement =
        r->makeVertex(meshGroup(r), format, v->coord->position, v->values, v->values, v->uv);
    // makeVertex may give no vertex or this same one; the primitive then keeps what it has.
    if (replacement && replacement != v) replaceIn(use, v, replacement);
  }
}

} // namespace

void kol6ReconcileVertexFormats(kol6Reader *r) {
  // The replacements are not entered in this table, so the walk covers the vertices read from the
  // file and no others.
  for (kotVertex *v : r->vertices) reconcile(r, v);
}

// ---- meshes of a texture update -------------------------------------------------------------

void kol6FindMappedMesh(kol6Reader *r, const char *key, kpgAttributeList *attributes) {
  // Cleared first so that an earlier result is not used for this element. What is found stays in
  // r->mapped for the next kol6ReadPolyform, which builds the mesh from it.
  r->mapped = nullptr;
  if (!r->file->textureInfo || !key) return;
  r->mapped = static_cast<kvfTextureInfo *>(kpgHashTableFind(r->file->textureInfo, key));
  if (r->mapped && r->mapped->mappingVersion)
    kpgAttributeListSetMappingVersion(attributes, r->mapped->mappingVersion);
}

namespace {

// The vertices of a list node; out-of-range indices are vertex 0 (runs) or
// leave their primitive out (the caller tests with inRange).
std::vector<int32_t> nodeIndices(const kvfIndexList *node) {
  // A node without indices gives an empty vector, which the callers' length tests then pass over
  // without a message.
  if (!node->indices || node->count <= 0) return {};
  return std::vector<int32_t>(node->indices, node->indices + node->count);
}

// Does for lists in memory what kol6ReadStripOrFan and kol6ReadPolyline do for the file. Each node
// is a run of its own, so one that is too short is skipped and the walk continues.
void mappedRuns(kol6Reader *r, kotObject *o, const kvfIndexList *node, int kind) {
  for (; node; node = node->next) {
    std::vector<kotVertex *> v = runVertices(
        r, nodeIndices(node),
        kind == KVF_REP_POLYLINES ? "Polyline vertex index (%d) is out of range - reset\n"
                                  : STRIP_RESET);
    int n = static_cast<int>(v.size());
    if (kind == KVF_REP_POLYLINES) {
      if (n >= 2) kotObjectAddPolyline(meshGroup(r), o, n, v.data());
      continue;
    }
    if (n < 3) continue;
    if (kind == KVF_REP_FANS) {
      kotObjectAddFan(meshGroup(r), o, n, v.data());
      continue;
    }
    kotRun *run = kotObjectAddStrip(meshGroup(r), o, n, v.data());
    // The same rule for kept strips as in kol6ReadStripOrFan; the two must stay alike, or replaced
    // meshes would carry different strips from those read.
    if (run && (r->file->modeFlags & KOL6_READ_KEEP_STRIPS) && !run->vertices) {
      run->vertices = static_cast<kotVertex **>(kpgMalloc(sizeof(kotVertex *) * v.size()));
      std::memcpy(run->vertices, v.data(), sizeof(kotVertex *) * v.size());
      run->count = n;
    }
  }
}

void mappedLists(kol6Reader *r, kotObject *o, const kvfIndexList *node, int kind) {
  // Kinds other than triangles and lines count as points, one index each.
  int group = kind == KVF_REP_TRIANGLES ? 3 : kind == KVF_REP_LINES ? 2 : 1;
  for (; node; node = node->next) addPrimitives(r, o, nodeIndices(node), group);
}

} // namespace

// r->vertices must already hold the update's vertices and r->mapped must still be set, because the
// lists are resolved against the first and the format comes from the second.
void kol6BuildMappedObject(kol6Reader *r, kotObject *o, const kvfTextureRep *rep) {
  o->key = static_cast<uint8_t>(r->mapped->flags);
  o->appearance = meshAppearance(r, rep->appearance);
  mappedRuns(r, o, rep->lists[KVF_REP_FANS], KVF_REP_FANS);
  mappedRuns(r, o, rep->lists[KVF_REP_STRIPS], KVF_REP_STRIPS);
  mappedLists(r, o, rep->lists[KVF_REP_TRIANGLES], KVF_REP_TRIANGLES);
  mappedRuns(r, o, rep->lists[KVF_REP_POLYLINES], KVF_REP_POLYLINES);
  mappedLists(r, o, rep->lists[KVF_REP_LINES], KVF_REP_LINES);
  mappedLists(r, o, rep->lists[KVF_REP_POINTS], KVF_REP_POINTS);
}

kotLodGroup *kol6BuildMappedMesh(kol6Reader *r) {
  const kvfTextureInfo *info = r->mapped;
  kotLodGroup *group = kotLodGroupCreate();
  kotGroupAddLodGroup(meshGroup(r), group);
  // Only the three format bits are used, as they decide how standardVertex splits each array. An
  // array must hold the floats that floatsOf counts, for instance 8 with normal and texture.
  uint8_t format = static_cast<uint8_t>(
      info->flags & (KOT_FORMAT_NORMAL | KOT_FORMAT_COLOUR | KOT_FORMAT_TEXTURE));
  r->vertices.clear();
  for (int32_t i = 0; i < info->arrayCount; ++i) {
    kotVertex *v =
        info->arrays && info->arrays[i] ? standardVertex(r, format, info->arrays[i]) : nullptr;
    // A missing array and a refused vertex both end the whole mesh, since the lists refer to
    // vertices by position. kol6ReadPolyform turns the null into an error.
    if (!v) {
      kpgError(KOL6_ERROR_MAPPED_VERTEX, 1,
               "Unable to create vertex from input xml for comp [%s]. The file may be corrupt.\n",
               ikvfShow(r->assembly->name));
      r->vertices.clear();
      kotLodGroupDelete(group);
      r->mapped = nullptr;
      return nullptr;
    }
    r->vertices.push_back(v);
  }
  // An update supplies a single level, and each of its reps becomes one object in it.
  kotLod *lod = kotLodCreate();
  kotLodGroupAppendLod(group, lod);
  for (const kvfTextureRep *rep = info->repFirst; rep; rep = rep->next) {
    kotObject *o = kotObjectCreate();
    kotLodAddObject(lod, o);
    kol6BuildMappedObject(r, o, rep);
  }
  r->vertices.clear();
  // An update serves one polyform: left set, it would also replace the next one read.
  r->mapped = nullptr;
  return group;
}
