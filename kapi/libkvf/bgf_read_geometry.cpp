// Reading the geometry blocks of a scene geometry file: objects with their
// levels of detail and geogroups, and the primitives of a geogroup
// (polygons, strips, pmeshes, lines and point lists) over their vertex lists,
// into mesh objects of the assembly's shape chosen by range and appearance.
#include <cstring>

#include "ikvf.h"
#include "kvf_bgfread.h"

namespace {

// 0x2008 and 0x2030 to 0x2039, both ends included, go to the surface reader when met directly in
// an object or geogroup. A LOD does not use this test; it lists its own tags.
bool isSurfaceVariable(int tag) { return tag == 0x2008 || (tag >= 0x2030 && tag <= 0x2039); }

// Puts the lowest byte first whatever the host's byte order: 2C 01 00 00 gives 300, FF FF FF FF
// gives -1. The caller must make sure that four bytes exist at the offset.
int32_t intAt(const std::string &c, size_t at) {
  const auto *b = reinterpret_cast<const unsigned char *>(c.data() + at);
  return static_cast<int32_t>(b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                              (uint32_t(b[3]) << 24));
}

// The next header must close the container just read.
int expectEnd(kbgfReader *r, int code, const char *what) {
  if (kbgfReadBlockHeader(r) == KBGF_HEADER_END) return 0;
  return kpgError(code, 1, "%s %s", r->path, what);
}

} // namespace

// ---- objects and levels of detail -----------------------------------------------------------

int kbgfReadObject(kbgfReader *r) {
  static const kbgfContainer object = {"object", 11046, 11047};
  kbgfSurfaceStateClear(&r->objectSurface);
  // An object holds LODs or direct geogroups, not a mix: the first child of one kind sets its
  // flag, and a later child of the other kind is refused.
  bool lods = false, groups = false;
  return ikbgfChildren(r, object, [&]() {
    if (r->tag == 0x41) {
      if (groups) return kpgError(11043, 1, "%s Format error, geogroup found outside LOD", r->path);
      lods = true;
      IKVF_MONITOR(KBGF_MONITOR, "Reading LOD section of length %u.", r->blockLength);
      return kbgfReadLod(r);
    }
    if (r->tag == 0x42) {
      if (lods) return kpgError(11044, 1, "%s Format error, geogroup found outside LOD", r->path);
      groups = true;
      // No range or centre applies outside a LOD, and the reader may still hold those of an
      // earlier object's LOD.
      r->nearValue = 0;
      r->farValue = -1;
      r->hasCentre = 0;
      IKVF_MONITOR(KBGF_MONITOR, "Reading geogroup section of length %u.", r->blockLength);
      return kbgfReadGeogroup(r);
    }
    // A geogroup copies these values when it starts, so a surface block here affects the geogroups
    // after it, not those already read.
    if (isSurfaceVariable(r->tag)) return kpfBreadSurfaceVariableBlock(r, &r->objectSurface);
    return kpgError(11045, 1, "%s unexpected tag (%x) error in object", r->path, r->tag);
  });
}

// Geogroups build their mesh as they are read, so a range or centre applies only to the geogroups
// that follow it in the LOD. The reset keeps the previous LOD's values out when this one gives
// none.
int kbgfReadLod(kbgfReader *r) {
  static const kbgfContainer lod = {"object", 11041, 11042};
  r->nearValue = 0;
  r->farValue = -1;
  r->hasCentre = 0;
  return ikbgfChildren(r, lod, [r]() {
    std::string c;
    switch (r->tag) {
      case 0x2046: {
        float range[2];
        if (!ikbgfContent(r, &c)) return -1;
        if (!ikbgfFloats(c, 0, 2, range))
          return kpgError(11042, 1, "%s Corruption error in object", r->path);
        r->nearValue = range[0];
        r->farValue = range[1];
        return 0;
      }
      case 0x2047:
        if (!ikbgfContent(r, &c)) return -1;
        if (!ikbgfFloats(c, 0, 3, r->centre))
          return kpgError(11042, 1, "%s Corruption error in object", r->path);
        // Set only once the three floats are in place, since kbgfGetMeshObject passes the centre
        // on whenever this flag is set.
        r->hasCentre = 1;
        return 0;
      // Content is read and dropped, which still moves the reader on to the next header. In an
      // object or geogroup 0x2008 and 0x2037 would go to the surface reader instead.
      case 0x2048:
      case 0x2008:
      case 0x2037:
        return ikbgfContent(r, &c) ? 0 : -1;
      case 0x42:
        IKVF_MONITOR(KBGF_MONITOR, "Reading geogroup section of length %u.", r->blockLength);
        return kbgfReadGeogroup(r);
      default:
        return kpgError(11040, 1, "%s unexpected tag (%x) error in lod", r->path, r->tag);
    }
  });
}

// Picks the target object from reader state: the range and centre, the geogroup's appearance and
// the file's vertex format key. Call it after the primitive's vertex list is read, because that
// sets the key; called earlier, it would use the format of the preceding list.
kotObject *kbgfGetMeshObject(kbgfReader *r) {
  kglBody *body = kvfAssemblyGetShapeLod(r->file, r->assembly);
  kotLodGroup *mesh = kglBodyGetMesh(r->meshGroup, body);
  kotLod *lod =
      kotLodGroupGetLod(mesh, r->nearValue, r->farValue, r->hasCentre ? r->centre : nullptr);
  return kotLodGetObject(lod, r->groupSurface.appearance, r->file->vertexFormatKey);
}

// ---- vertex lists ---------------------------------------------------------------------------

namespace {

// Vertex bits of the tag (normal 0x1, colour 0x2, texture 0x8) to the
// object's vertex format: texture, else colour, else normal.
uint8_t vertexFormat(int tag) {
  // Tag 0x8B has all three bits and gives the texture format, 0x83 gives colour, and bare
  // positions, 0x80, give 0.
  if (tag & 0x8) return KOT_FORMAT_TEXTURE;
  if (tag & 0x2) return KOT_FORMAT_COLOUR;
  return (tag & 0x1) ? KOT_FORMAT_NORMAL : 0;
}

} // namespace

// Expects the block's header to be read already. Returns the number of vertices, which is 0 for an
// empty list. The vector keeps one entry per vertex in file order, because connection lists refer
// to vertices by that position.
int kbgfReadVertexList(kbgfReader *r, std::vector<kotVertex *> *vertices) {
  vertices->clear();
  int tag = r->tag;
  // With bits 0x1, 0x2 and 0x8 masked out, 0x80 must remain: 0x80 to 0x83 and 0x88 to 0x8B pass,
  // 0x84 does not.
  if ((tag & ~0x0B) != 0x80)
    return kpgError(11006, 1, "Vertex list tag is not valid in file [%s]", r->path);
  IKVF_MONITOR(KBGF_MONITOR, "Reading vertex list section of length %u, vertex types %d.",
               r->blockLength, tag);
  bool normal = tag & 0x1, colour = tag & 0x2, uv = tag & 0x8;
  // The flags count as 0 or 1, so tag 0x89, with normal and texture coordinates, needs 4 * (3 + 3
  // + 2) = 32 bytes.
  uint32_t size = 4 * (3 + 3 * normal + 4 * colour + 2 * uv);
  // A part vertex at the end would be read as the next block's header.
  if (r->blockLength % size != 0)
    return kpgError(
        11008, 1,
        "%s Corruption error on Vertex list: %u bytes are not a whole number of %u-byte vertices",
        r->path, r->blockLength, size);
  uint8_t format = vertexFormat(tag);
  r->file->vertexFormatKey = format;
  std::string c;
  if (!ikbgfContent(r, &c)) return -1;
  for (size_t at = 0; at < c.size(); at += size) {
    float v[12] = {};
    ikbgfFloats(c, at, static_cast<int>(size / 4), v);
    // Absent parts take no room and are passed as null, so offsets depend on the parts before.
    // With tag 0x8B the colour starts at float 6 and the texture coordinates at 10; with 0x8A,
    // which has no normal, at 3 and 7.
    const float *n = normal ? v + 3 : nullptr;
    const float *rgba = colour ? v + 3 + 3 * normal : nullptr;
    const float *st = uv ? v + 3 + 3 * normal + 4 * colour : nullptr;
    kotVertex *vertex = kvfAssemblyAddVertex(r->file, r->assembly, format, v, n, rgba, st);
    if (!vertex) return -1; // a position that is no number, reported by the mesh
    vertices->push_back(vertex);
  }
  return static_cast<int>(vertices->size());
}

// For places where a vertex list is mandatory and its header is still unread. A known tag that is
// no vertex list gets past this switch and is refused with 11006 by kbgfReadVertexList.
int kbgfExpectVertexList(kbgfReader *r, std::vector<kotVertex *> *vertices) {
  int result = kbgfReadBlockHeader(r);
  if (result == KBGF_HEADER_KNOWN) return kbgfReadVertexList(r, vertices);
  if (result == KBGF_HEADER_UNKNOWN || result == KBGF_HEADER_END || result == KBGF_HEADER_NO_DATA)
    return kpgError(11007, 1, "%s Format error, Vertex list expected", r->path);
  return kpgError(11008, 1, "%s Corruption error on Vertex list", r->path);
}

// ---- primitives -----------------------------------------------------------------------------

namespace {

// Polygon (fan), tristrip (strip) and polystrip (fan): one vertex list.
int polygon(kbgfReader *r, const char *what, int code, const char *lengthError) {
  IKVF_MONITOR(KBGF_MONITOR, "Reading %s section of length %u.", what, r->blockLength);
  std::vector<kotVertex *> v;
  int n = kbgfExpectVertexList(r, &v);
  if (n < 0) return -1;
  kotObject *object = kbgfGetMeshObject(r);
  // The error code doubles as the choice of shape: the tristrip's 11035 adds a strip, the other
  // two codes a fan.
  if (code == 11035)
    kotObjectAddStrip(r->meshGroup, object, n, v.data());
  else
    kotObjectAddFan(r->meshGroup, object, n, v.data());
  return expectEnd(r, code, lengthError);
}

// Indices of a connection list against the pmesh's vertices; false (after
// error 11013) for one outside them.
bool indices(kbgfReader *r, const std::string &c, size_t at, size_t count,
             const std::vector<kotVertex *> &v, std::vector<kotVertex *> *out) {
  out->clear();
  for (size_t i = 0; i < count; ++i) {
    int32_t index = intAt(c, at + 4 * i);
    // Indices count from 0, so four vertices allow 0 to 3 and an empty vertex list allows none.
    if (index < 0 || static_cast<size_t>(index) >= v.size()) {
      kpgError(11013, 1, "%s Corruption error on connection list: index %d of %zu vertices",
               r->path, index, v.size());
      return false;
    }
    out->push_back(v[static_cast<size_t>(index)]);
  }
  return true;
}

// Handles three layouts: 0x47 holds index triples, 0x4D starts with a byte giving the group size,
// and 0x4E is a single strip whose leading byte is skipped.
int connectionList(kbgfReader *r, kotObject *object, const std::vector<kotVertex *> &v) {
  std::string c;
  if (!ikbgfContent(r, &c)) return -1;
  size_t at = r->tag == 0x47 ? 0 : 1;
  // Protects the unsigned subtraction below from wrapping and the later read of c[0] from an empty
  // block.
  if (c.size() < at) return kpgError(11013, 1, "%s Corruption error on connection list", r->path);
  // Counts whole indices only, and used reveals leftover bytes: a 0x4E block of 14 bytes has count
  // 3 and used 13, so it ends in error 11010.
  size_t count = (c.size() - at) / 4, used = count * 4 + at;
  std::vector<kotVertex *> group;
  if (r->tag == 0x4E) {
    if (!indices(r, c, at, count, v, &group)) return -1;
    kotObjectAddStrip(r->meshGroup, object, static_cast<int>(group.size()), group.data());
    if (used != c.size())
      return kpgError(11010, 1, "%s PMESH strip-list block length error", r->path);
    return expectEnd(r, 11010, "PMESH strip-list block length error");
  }
  size_t g = r->tag == 0x47 ? 3 : static_cast<unsigned char>(c[0]);
  // A size of 0 would stop the loop below from advancing and make count % g divide by zero.
  if (g == 0) return kpgError(11013, 1, "%s Corruption error on connection list", r->path);
  // Groups become runs of overlapping triangles. A 0x4D block of 33 bytes with size 4 has count 8,
  // so two groups; in each, vertices a b c d give a b c and b c d, four triangles in all.
  for (size_t k = 0; k + g <= count; k += g) {
    if (!indices(r, c, at + 4 * k, g, v, &group)) return -1;
    for (size_t i = 2; i < g; ++i)
      kotObjectAddListTriangle(r->meshGroup, object, group[i - 2], group[i - 1], group[i]);
  }
  // Indices of an unfinished group would be read as the next block.
  if (used != c.size() || count % g != 0)
    return kpgError(11009, 1, "%s PMESH connection-list block length error", r->path);
  return expectEnd(r, 11009, "PMESH connection-list block length error");
}

} // namespace

// The connection lists share the one vertex list read first and the one object chosen after it. An
// end header straight after the vertices is accepted, so a pmesh may have no connection list.
int kbgfReadPmesh(kbgfReader *r) {
  IKVF_MONITOR(KBGF_MONITOR, "Reading pmesh section of length %u.", r->blockLength);
  std::vector<kotVertex *> v;
  if (kbgfExpectVertexList(r, &v) < 0) return -1;
  kotObject *object = kbgfGetMeshObject(r);
  for (;;) {
    int result = kbgfReadBlockHeader(r);
    if (result == KBGF_HEADER_END) return 0;
    if (result == KBGF_HEADER_UNKNOWN)
      return kpgError(11012, 1, "%s Format error, Pmesh connection list expected", r->path);
    if (result != KBGF_HEADER_KNOWN)
      return kpgError(11013, 1, "%s Corruption error on connection list", r->path);
    if (r->tag != 0x47 && r->tag != 0x4D && r->tag != 0x4E)
      return kpgError(
          11011, 1, "%s Format error, unexpected tag (%x) got when Pmesh connection list expected",
          r->path, r->tag);
    // connectionList also consumes its own block's end header, so an end seen at the top of this
    // loop closes the pmesh itself.
    if (connectionList(r, object, v) < 0) return -1;
  }
}

namespace {

// A line or point list: its vertex lists, each a polyline or points.
int vertexLists(kbgfReader *r, const kbgfContainer &container, int valueTag, bool points) {
  return ikbgfChildren(r, container, [&]() {
    std::string c;
    // The value block is read and dropped. Other children go to the vertex list reader, which
    // refuses a wrong tag.
    if (r->tag == valueTag) return ikbgfContent(r, &c) ? 0 : -1;
    std::vector<kotVertex *> v;
    int n = kbgfReadVertexList(r, &v);
    // An empty list counts as success and stops here, before an object is asked for.
    if (n <= 0) return n;
    // Looked up again for each list, because lists in one container may differ in vertex format.
    kotObject *object = kbgfGetMeshObject(r);
    if (!points) {
      kotObjectAddPolyline(r->meshGroup, object, n, v.data());
      return 0;
    }
    for (kotVertex *vertex : v) kotObjectAddPoint(r->meshGroup, object, vertex);
    return 0;
  });
}

} // namespace

int kbgfReadLine(kbgfReader *r) {
  static const kbgfContainer line = {"Line", 11017, 11018};
  IKVF_MONITOR(KBGF_MONITOR, "Reading line section of length %u.", r->blockLength);
  return vertexLists(r, line, 0x2042, false);
}

int kbgfReadPointList(kbgfReader *r) {
  static const kbgfContainer points = {"Point-List", 11019, 11020};
  IKVF_MONITOR(KBGF_MONITOR, "Reading point-list section of length %u.", r->blockLength);
  return vertexLists(r, points, 0x2049, true);
}

int kbgfReadGeogroup(kbgfReader *r) {
  static const kbgfContainer geogroup = {"geogroup", 11038, 11039};
  // Surface blocks inside the geogroup change only this copy, so the next geogroup starts from the
  // object's values again.
  kbgfSurfaceStateCopy(&r->groupSurface, &r->objectSurface);
  return ikbgfChildren(r, geogroup, [r]() {
    switch (r->tag) {
      case 0x43:
        return polygon(r, "polygon", 11034, "POLYGON block length error");
      case 0x44:
        return polygon(r, "tristrip", 11035, "TRISTRIP block length error");
      case 0x45:
        return polygon(r, "polystrip", 11036, "POLYSTRIP block length error");
      case 0x46:
        return kbgfReadPmesh(r);
      case 0x4A:
        return kbgfReadLine(r);
      case 0x50:
        return kbgfReadPointList(r);
      // Spheres and texts add nothing to the mesh; they are skipped so that the blocks after them
      // can be read.
      case 0x48:
        IKVF_MONITOR(KBGF_MONITOR, "Reading Sphere section of length %u.", r->blockLength);
        return kbgfSkipBlockToEnd(r);
      case 0x4B:
        IKVF_MONITOR(KBGF_MONITOR, "Reading text section of length %u.", r->blockLength);
        return kbgfSkipBlockToEnd(r);
      default:
        // Affects only the primitives that follow in this geogroup, since kbgfGetMeshObject takes
        // the appearance at the time each one is added.
        if (isSurfaceVariable(r->tag)) return kpfBreadSurfaceVariableBlock(r, &r->groupSurface);
        return kpgError(11037, 1, "%s unexpected tag (%x) error in geogroup", r->path, r->tag);
    }
  });
}
