// The OL reader's topology: bodies (section 0), regions with their shells,
// faces, edge lists and curve lists (section 1), wireframes (section 2),
// edges (sections 1 to 4), and loops with their coedges (sections 3 and 4).
// Containers are linked as they are read; everything referred to by number
// waits in the element tables for the resolution pass.
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

uint32_t outputFlags(const kol6Reader *r) { return r->file->outputFlags; }

bool analytical(const kol6Reader *r) { return outputFlags(r) & KVF_OUTPUT_ANALYTICAL; }

// n references of one keyword to one table; negative numbers refer to none.
int readRefs(kol6Reader *r, int keyword, int32_t n, int table, int kind, void *referrer,
             bool keep) {
  // The position i goes along with each reference, so gaps do not shift the rest: the numbers 7,
  // -1, 9 give references at positions 0 and 2. When keep is false the numbers are still read, to
  // get past them.
  for (int32_t i = 0; i < n; ++i) {
    int32_t number;
    if (kol6ReadInt(r, keyword, &number) < 0) return -1;
    if (number < 0 || !keep) continue;
    if (!kol6TableAddRef(r, table, number, kind, i, referrer)) return -1;
  }
  return 0;
}

void appendBody(kvfShape *shape, kglBody *body) {
  kvfShapeAddLod(shape, body);
  // File order is kept: the body goes behind those read before it.
  shape->bodies = body->next;
  // kvfShapeAddLod has put the body in front, so body->next is the list as it was before. With A
  // and B present, adding C gives C, A, B; the head goes back to A and the walk hangs C behind B.
  // For a first body the walk ends at once on the head pointer itself.
  kglBody **tail = &shape->bodies;
  while (*tail) tail = &(*tail)->next;
  *tail = body;
  // The body still points at the old first body. Without this the list would close into a ring,
  // and the next walk to its end would not stop.
  body->next = nullptr;
}

struct BodyChild {
  kglBody *body;
};

int bodyChild(kol6Reader *r, int tag, void *context) {
  kglBody *body = static_cast<BodyChild *>(context)->body;
  if (tag == KVF_OL_ATTRIBUTE_USE) return kol6ReadAttributeUse(r, &body->attributes);
  if (tag != KVF_OL_POLYFORM) return 1;
  // The polyform read can succeed without giving a mesh, so null has to be told apart from failure
  // and leaves the body's mesh alone.
  kotLodGroup *mesh = nullptr;
  if (kol6ReadPolyform(r, &mesh) < 0) return -1;
  if (mesh) kglBodySetMesh(body, mesh);
  return 0;
}

} // namespace

// The body is linked into the shape as soon as it exists. The error returns below therefore free
// nothing: a partly read body stays with the shape.
int kol6ReadBody(kol6Reader *r) {
  if (kol6Open(r) < 0) return -1;
  kglBody *body = kglBodyAlloc();
  appendBody(r->shape, body);
  uint8_t type, matrixSet;
  // The bounding box is read to get past it and is not kept.
  float box[6];
  int32_t regions;
  if (kol6ReadByte(r, KVF_OL_BODY_TYPE, &type) < 0 ||
      kol6ReadFloats(r, KVF_OL_BOUNDING_BOX, 6, box) < 0 ||
      kol6ReadByte(r, KVF_OL_MATRIX_SET, &matrixSet) < 0 ||
      (matrixSet && kol6ReadFloats(r, KVF_OL_MATRIX, 16, body->matrix) < 0) ||
      kol6ReadInt(r, KVF_OL_REGION_COUNT, &regions) < 0 ||
      kol6CountFits(r, "Region count", regions, 4) < 0)
    return -1;
  body->bodyType = type;
  char key[32];
  // The counter is raised first, so the first body gets "!#B1". The longest number an int can
  // print fits well within the 32 characters.
  std::snprintf(key, sizeof key, "!#B%d", ++r->bodyCounter);
  // The lookup comes before the children, because the polyform is read among them.
  kol6FindMappedMesh(r, key, &body->attributes);
  if (readRefs(r, KVF_OL_REGION, regions, KOL6_REGIONS, KOL6_REF_BODY, body, true) < 0 ||
      kol6ValuesDone(r) < 0)
    return -1;
  BodyChild context{body};
  return kol6ReadChildren(r, bodyChild, &context);
}

// ---- regions and shells ---------------------------------------------------------------------

namespace {

int regionChild(kol6Reader *r, int tag, void *context) {
  if (tag != KVF_OL_SHELL) return 1;
  return kol6ReadShell(r, static_cast<kglRegion *>(context));
}

// Created once per assembly, with the first region, and just when the mode asks for face ids.
// Direct mode keys the map by a number held in a pointer, the other mode by string, and
// storeFaceId has to branch on the same flag.
void faceIdMap(kol6Reader *r) {
  if (r->assembly->loadedIds || !(r->file->modeFlags & (KOL6_READ_DIRECT | KOL6_READ_FACE_IDS)))
    return;
  r->assembly->loadedIds = r->direct
                               ? kpgHashTableCreate(1543, kpgHashPointer, kpgHashComparePointer)
                               : kpgHashTableCreate(1543, kpgHashString, kpgHashCompareString);
}

} // namespace

// A region has no values of its own, just shells as children. Its number is its position in the
// file, and the bodies of section 0 refer to it by that number.
int kol6RegionRead(kol6Reader *r) {
  if (kol6Open(r) < 0 || kol6ValuesDone(r) < 0) return -1;
  kglRegion *region = kglRegionAlloc();
  // Once the table has taken the region, it must not be destroyed here. Just the failed call
  // leaves it without an owner.
  if (!kol6TableSet(r, KOL6_REGIONS, r->regionCount++, region)) {
    kglRegionDestroy(region);
    return -1;
  }
  faceIdMap(r);
  int result = kol6ReadChildren(r, regionChild, region);
  // Shells are prepended as they are read: turned back to the file's order.
  if (region->shells) {
    // The list function works on untyped links and hands the new first element back through a void
    // pointer, hence the local and the cast. This runs after a failed child read too, so the
    // shells already read are in order.
    void *first = nullptr;
    kglListReverse(region->shells, &first);
    region->shells = static_cast<kglShell *>(first);
  }
  return result;
}

namespace {

int shellChild(kol6Reader *r, int tag, void *context) {
  kglShell *shell = static_cast<kglShell *>(context);
  uint32_t flags = outputFlags(r);
  // Ticks for each child element, including those skipped below.
  ikvfFrame().progressTick();
  // The double forms switch r->readReals before their reader runs. The switch happens even if the
  // element is then skipped, and it stays in force for what follows.
  if (tag == KVF_OL_DATUM_POINT_DOUBLE || tag == KVF_OL_DATUM_AXIS_DOUBLE ||
      tag == KVF_OL_DATUM_CSYS_DOUBLE)
    r->readReals = kol6ReadRealsDouble;
  // Reads the element if its output bit is set and otherwise skips over it, so that it is consumed
  // either way.
  auto when = [&](uint32_t bit, int (*read)(kol6Reader *, kglShell *)) {
    return (flags & bit) ? read(r, shell) : kol6SkipElement(r, 0);
  };
  switch (tag) {
    case KVF_OL_FACE:
      return kol6ReadFace(r, shell);
    case KVF_OL_CURVE_LIST:
      return when(KOL6_OUTPUT_CURVES, kol6ReadCurveList);
    case KVF_OL_EDGE_LIST:
      return when(KOL6_OUTPUT_CURVES, kol6ReadEdgeList);
    case KVF_OL_NOTE:
    case KVF_OL_DIMENSION:
    case KVF_OL_TOLERANCE:
    case KVF_OL_SURFACE_FINISH: {
      // The table is indexed by the distance of the tag from KVF_OL_NOTE, so the four tags must
      // have consecutive values. Distance 0 gives type 0, and distance 1 gives type 6.
      static const int types[] = {0, 6, 5, 4};
      return (flags & KOL6_OUTPUT_FLOATING) ? kol6ReadMarkup(r, shell, types[tag - KVF_OL_NOTE])
                                            : kol6SkipElement(r, 0);
    }
    case KVF_OL_DATUM_FACE_LABEL:
      return (flags & KOL6_OUTPUT_DATUM_PLANES) ? kol6ReadMarkup(r, shell, 7)
                                                : kol6SkipElement(r, 0);
    case KVF_OL_DATUM_CURVE_LABEL:
      return kol6ReadMarkup(r, shell, 8);
    case KVF_OL_DATUM_POINT_LABEL:
    case KVF_OL_DATUM_AXIS_LABEL:
    case KVF_OL_DATUM_CSYS_LABEL:
      // The three label tags must be consecutive as well: distances 0, 1 and 2 from the point
      // label give the types 9, 10 and 11.
      return kol6ReadMarkup(r, shell, 9 + tag - KVF_OL_DATUM_POINT_LABEL);
    case KVF_OL_GEOMPOINT:
      return when(KOL6_OUTPUT_DATUM_POINTS, kol6ReadGeomPoint);
    case KVF_OL_DATUM_POINT:
    case KVF_OL_DATUM_POINT_DOUBLE:
      return when(KOL6_OUTPUT_DATUM_POINTS, kol6ReadDatumPoint);
    case KVF_OL_DATUM_AXIS:
    case KVF_OL_DATUM_AXIS_DOUBLE:
      return when(KOL6_OUTPUT_DATUM_AXES, kol6ReadDatumAxis);
    case KVF_OL_DATUM_CSYS:
    case KVF_OL_DATUM_CSYS_DOUBLE:
      return when(KOL6_OUTPUT_DATUM_CSYS, kol6ReadDatumCsys);
    default:
      return 1;
  }
}

} // namespace

int kol6ReadShell(kol6Reader *r, kglRegion *region) {
  if (kol6Open(r) < 0) return -1;
  kglShell *shell = kglShellAlloc();
  kglRegionAddShell(region, shell);
  int32_t count;
  // Wireframe numbers are kept if analytical or wireframe output is wanted. Otherwise readRefs
  // just reads past them.
  bool keep = outputFlags(r) & (KVF_OUTPUT_ANALYTICAL | KVF_OUTPUT_WIREFRAME);
  if (kol6ReadInt(r, KVF_OL_WIREFRAME_COUNT, &count) < 0 ||
      kol6CountFits(r, "Wireframe count", count, 4) < 0 ||
      readRefs(r, KVF_OL_WIREFRAME, count, KOL6_WIREFRAMES, KOL6_REF_SHELL, shell, keep) < 0 ||
      kol6ValuesDone(r) < 0)
    return -1;
  return kol6ReadChildren(r, shellChild, shell);
}

// ---- faces ----------------------------------------------------------------------------------

namespace {

// Adds the face to an array owned by whoever set kol6Collect, and does nothing if either pointer
// is null. The count is a reference, so the increment reaches that owner.
void collectFace(kglFace *face) {
  if (!kol6Collect.faces || !kol6Collect.faceCount) return;
  int32_t &n = *kol6Collect.faceCount;
  // The capacity is not stored but follows from the count: room for 32 more is made at 0, 32, 64
  // and so on. At a count of 32 the array grows to 64 entries. A count that does not match the
  // array would break this.
  if (n % 32 == 0)
    *kol6Collect.faces = static_cast<kglFace **>(
        kpgRealloc(*kol6Collect.faces, sizeof(kglFace *) * (static_cast<size_t>(n) + 32)));
  (*kol6Collect.faces)[n++] = face;
}

struct FaceChild {
  kglFace *face;
};

int faceChild(kol6Reader *r, int tag, void *context) {
  kglFace *face = static_cast<FaceChild *>(context)->face;
  switch (tag) {
    case KVF_OL_ATTRIBUTE_USE:
      return kol6ReadAttributeUse(r, &face->attributes);
    case KVF_OL_POLYFORM: {
      // Cleared for each face, so that a mapped mesh found for an earlier body or face is not
      // taken for this one.
      r->mapped = nullptr;
      if (r->file->textureInfo) {
        char key[32];
        // The counter moves for faces that have a polyform, and just when texture information is
        // present, so the key numbers those faces and not all faces.
        std::snprintf(key, sizeof key, "!#F%d", ++r->faceCounter);
        kol6FindMappedMesh(r, key, &face->attributes);
        // The face's own id is tried when the numbered key found nothing. It comes from the
        // attributes read so far, so the attribute uses must precede the polyform in the file.
        const char *id = kpgAttributeListGetId(&face->attributes);
        if (!r->mapped && id) kol6FindMappedMesh(r, id, &face->attributes);
      }
      kotLodGroup *mesh = nullptr;
      if (kol6ReadPolyform(r, &mesh) < 0) return -1;
      if (mesh) kglFaceSetMesh(face, mesh);
      return 0;
    }
    case KVF_OL_LEADER_LINE:
    case KVF_OL_REFERENCE:
    case KVF_OL_PROPERTY:
    case KVF_OL_MARKUP_TEXT:
      return kol6ReadFaceMarkupChild(r, face, tag);
    default:
      return 1;
  }
}

// The last "Layer" value that begins with "qxDatum" decides the datum kind.
void datumKind(kglFace *face) {
  const kpgAttribute *layer =
      kpgAttributeListGetAttribute(&face->attributes, kpgAttributeNameGetLayer(), 0);
  // Walks from the last value to the first and stops at the first one with the prefix, even if it
  // is neither of the two known names; the kind then stays as it was. A face without a layer
  // starts at -1 and skips the loop.
  for (int i = layer ? layer->count - 1 : -1; i >= 0; --i) {
    const char *value = layer->values[i];
    if (std::strncmp(value, "qxDatum", 7) != 0) continue;
    if (std::strcmp(value, "qxDatumFace") == 0) face->datumKind = 1;
    if (std::strcmp(value, "qxDatumCosmetic") == 0) face->datumKind = 2;
    return;
  }
}

// Enters the face under its id in the map made by faceIdMap. Without a map or an id there is
// nothing to do. The first face with an id keeps it; a later one is reported and left out, and the
// read goes on.
void storeFaceId(kol6Reader *r, kglFace *face) {
  kpgHashTable *map = r->assembly->loadedIds;
  const char *id = kpgAttributeListGetId(&face->attributes);
  if (!map || !id) return;
  if (r->direct) {
    // The first character of the id is passed over and the rest read as a number, so "F12" gives
    // 12. Base 0 lets a prefix choose the base: "F010" gives 8. An empty id is not stepped past
    // its end and gives 0.
    intptr_t key = static_cast<intptr_t>(std::strtol(id + (id[0] ? 1 : 0), nullptr, 0));
    // The number itself becomes the key, dressed as a pointer that is not meant to be followed.
    // The map compares such keys by pointer value.
    const void *k = reinterpret_cast<const void *>(key);
    if (kpgHashTableFind(map, k)) {
      kpgWarning(1, "FaceID (%d) already refers to another face not storing in Map\n",
                 static_cast<int>(key));
      return;
    }
    kpgHashTableInsert(map, k, face);
    return;
  }
  if (kpgHashTableFind(map, id)) {
    kpgWarning(1, "FaceID (%s) already refers to another face not storing in Map\n", id);
    return;
  }
  kpgHashTableInsert(map, id, face);
}

// The "!qxType" value of a face, null when it has none.
const char *markupType(const kol6Reader *r, const kglFace *face) {
  // The key is null when section 0 defined no attribute of that name, and then no face can be
  // markup.
  if (!r->qxTypeKey) return nullptr;
  const kpgAttribute *a = kpgAttributeListGetAttribute(
      const_cast<kpgAttributeList *>(&face->attributes), r->qxTypeKey, 0);
  return a && a->count > 0 ? a->values[0] : nullptr;
}

} // namespace

int kol6ReadFace(kol6Reader *r, kglShell *shell) {
  if (kol6Open(r) < 0) return -1;
  kglFace *face = kglFaceAlloc();
  // The shell owns the face from here on, so the error returns below do not free it.
  kglShellAddFace(shell, face);
  collectFace(face);
  int32_t appearance, surface, loops;
  uint8_t sense;
  if (kol6ReadInt(r, KVF_OL_APPEARANCE, &appearance) < 0 ||
      kol6ReadInt(r, KVF_OL_SURFACE, &surface) < 0 ||
      kol6ReadByte(r, KVF_OL_SURFACE_SENSE, &sense) < 0 ||
      kol6ReadInt(r, KVF_OL_LOOP_COUNT, &loops) < 0 || kol6CountFits(r, "Loop count", loops, 4) < 0)
    return -1;
  // Appearances come from section 0 and can be looked up at once. Surfaces and loops may not have
  // been read yet, so they are left as numbers in the tables.
  face->appearance =
      kol6AppearanceAt(r, appearance, "Face appearance index (%d) too high - ignored\n");
  if (surface >= 0 && analytical(r)) {
    // face->id receives the sense byte of the surface. It is unrelated to the attribute id that
    // storeFaceId uses.
    face->id = sense;
    if (!kol6TableAddRef(r, KOL6_SURFACES, surface, KOL6_REF_FACE, 0, face)) return -1;
  }
  if (readRefs(r, KVF_OL_LOOP, loops, KOL6_LOOPS, KOL6_REF_FACE, face, analytical(r)) < 0 ||
      kol6ValuesDone(r) < 0)
    return -1;
  FaceChild context{face};
  // Markup pieces gathered for an earlier face must be gone before this face's children add
  // theirs.
  kol6PendingMarkupFree(r);
  // Set after the free. It records that the element tables may now hold this face as a referrer.
  r->pending.referenced = (surface >= 0 || loops > 0) && analytical(r);
  if (kol6ReadChildren(r, faceChild, &context) < 0) return -1;
  // The type is an attribute and arrives among the children, so a face cannot be recognised as
  // markup before they have been read.
  if (const char *type = markupType(r, face)) {
    int converted = kol6FaceToMarkup(r, face, shell, type);
    kol6PendingMarkupFree(r);
    // A negative result fails the read, and a positive one means the face was taken over as markup
    // and must not be touched further. With 0 it remains an ordinary face and goes on to the steps
    // below.
    if (converted != 0) return converted < 0 ? -1 : 0;
  }
  kol6PendingMarkupFree(r);
  datumKind(face);
  storeFaceId(r, face);
  return 0;
}

// ---- edge lists, curve lists, wireframes and edges ------------------------------------------

namespace {

int edgeListChild(kol6Reader *r, int tag, void *context) {
  kglEdgeList *list = static_cast<kglEdgeList *>(context);
  if (tag == KVF_OL_ATTRIBUTE_USE) return kol6ReadAttributeUse(r, &list->attributes);
  if (tag == KVF_OL_POLYFORM) return kol6SkipElement(r, 0);
  if (tag != KVF_OL_EDGELINESTYLE) return 1;
  // The reference read consumes its whole element. The style may still be null afterwards, when
  // the number is past the table, and is passed on as it is.
  kglEdgeLineStyle *style;
  if (kol6ReadLineStyleRef(r, &style) < 0) return -1;
  kglEdgeListSetLineStyle(list, style);
  return 0;
}

int curveListChild(kol6Reader *r, int tag, void *context) {
  kglEdgeList *list = static_cast<kglEdgeList *>(context);
  if (tag == KVF_OL_ATTRIBUTE_USE) return kol6ReadAttributeUse(r, &list->attributes);
  return 1;
}

// An edge list or a curve list: appearance, count and the numbers of its
// edges or curves.
int listRead(kol6Reader *r, kglShell *shell, bool curves) {
  // One body serves both kinds, as they share a list type; the flag picks the keywords, the table,
  // the reference kind and the child callback. These choices have to agree, or numbers would be
  // resolved in the wrong table.
  if (kol6Open(r) < 0) return -1;
  kglEdgeList *list = kglEdgeListAlloc();
  kglShellAddEdgeList(shell, list);
  int32_t appearance, count;
  if (kol6ReadInt(r, KVF_OL_APPEARANCE, &appearance) < 0 ||
      kol6ReadInt(r, curves ? KVF_OL_CURVE_COUNT : KVF_OL_EDGE_COUNT, &count) < 0 ||
      kol6CountFits(r, curves ? "Curve count" : "Edge count", count, 4) < 0)
    return -1;
  list->appearance =
      kol6AppearanceAt(r, appearance,
                       curves ? "CurveList appearance index (%d) too high - ignored\n"
                              : "EdgeList appearance index (%d) too high - ignored\n");
  // The references are kept without a flag test, because shellChild calls this just when curve
  // output is wanted.
  if (readRefs(r, curves ? KVF_OL_CURVE : KVF_OL_EDGE, count, curves ? KOL6_CURVES : KOL6_EDGES,
               curves ? KOL6_REF_CURVE_LIST : KOL6_REF_EDGE_LIST, list, true) < 0 ||
      kol6ValuesDone(r) < 0)
    return -1;
  return kol6ReadChildren(r, curves ? curveListChild : edgeListChild, list);
}

} // namespace

int kol6ReadEdgeList(kol6Reader *r, kglShell *shell) { return listRead(r, shell, false); }

int kol6ReadCurveList(kol6Reader *r, kglShell *shell) { return listRead(r, shell, true); }

int kol6ReadWireframe(kol6Reader *r) {
  if (kol6Open(r) < 0) return -1;
  kglWireframe *wireframe = kglWireframeAlloc();
  if (!kol6TableSet(r, KOL6_WIREFRAMES, r->wireframeCount++, wireframe)) {
    kglWireframeDestroy(wireframe);
    return -1;
  }
  int32_t count;
  if (kol6ReadInt(r, KVF_OL_EDGE_COUNT, &count) < 0 || kol6CountFits(r, "Edge count", count, 4) < 0)
    return -1;
  // Space is reserved from a count that came from the file, so this has to stay behind the
  // kol6CountFits check.
  kglEdgeArrayReserve(wireframe, count);
  for (int table : {KOL6_EDGES, KOL6_CURVES, KOL6_PSCURVES}) kol6TableReserve(r, table, count);
  if (readRefs(r, KVF_OL_EDGE, count, KOL6_EDGES, KOL6_REF_WIREFRAME, wireframe, true) < 0 ||
      kol6ValuesDone(r) < 0)
    return -1;
  // A wireframe handles no child elements, so the callback answers 1 for whatever tag it is given.
  return kol6ReadChildren(
      r, [](kol6Reader *, int, void *) { return 1; }, nullptr);
}

namespace {

int edgeChild(kol6Reader *r, int tag, void *context) {
  kglEdge *edge = static_cast<kglEdge *>(context);
  if (tag == KVF_OL_ATTRIBUTE_USE) return kol6ReadAttributeUse(r, &edge->attributes);
  if (tag != KVF_OL_POLYFORM) return 1;
  kotLodGroup *mesh = nullptr;
  if (kol6ReadPolyform(r, &mesh) < 0) return -1;
  if (mesh) kglEdgeSetMesh(edge, mesh);
  return 0;
}

// The range of an edge's curve, not kept: doubles where the writer wrote
// them (an edge of 20 bytes in binary, "curveRangeDouble" in ASCII).
int edgeRange(kol6Reader *r) {
  bool wide;
  if (r->ascii) {
    // Looking at the keyword takes it out of the stream. It is put back at once, because the read
    // below expects to find it again.
    wide = kol6NextTag(r) == KVF_OL_CURVE_RANGE_DOUBLE;
    kfuFileParseUngetToken(r->handle);
  } else {
    // In binary the size tells the two forms apart: 4 bytes of curve number and two 8-byte doubles
    // make 20, while two 4-byte floats make 12. fixEdgeSize must have corrected the size before
    // this test.
    wide = r->payload >= 20;
  }
  double range[2];
  float single[2];
  return wide ? kol6ReadDoubles(r, KVF_OL_CURVE_RANGE_DOUBLE, 2, range)
              : kol6ReadFloats(r, KVF_OL_CURVE_RANGE, 2, single);
}

} // namespace

int kol6ReadEdge(kol6Reader *r) {
  if (kol6Open(r) < 0) return -1;
  kglEdge *edge = kglEdgeAlloc();
  // The edge takes the next number in file order, which is how wireframes, edge lists and coedges
  // refer to it. If the table cannot take it, the edge has no owner and is released.
  if (!kol6TableSet(r, KOL6_EDGES, r->edgeCount++, edge)) {
    kglEdgeRelease(edge);
    return -1;
  }
  int32_t curve;
  if (kol6ReadInt(r, KVF_OL_CURVE, &curve) < 0 || edgeRange(r) < 0 || kol6ValuesDone(r) < 0)
    return -1;
  // The curve number is kept for analytical output alone; a negative one means the edge has no
  // curve.
  if (curve >= 0 && analytical(r) &&
      !kol6TableAddRef(r, KOL6_CURVES, curve, KOL6_REF_EDGE, 0, edge))
    return -1;
  return kol6ReadChildren(r, edgeChild, edge);
}

// ---- loops and coedges ----------------------------------------------------------------------

int kol6ReadCoedge(kol6Reader *r, kglLoop *loop) {
  if (kol6Open(r) < 0) return -1;
  kglCoedge *coedge = kglCoedgeAlloc();
  // The loop owns the coedge from here on, so a failed read below leaves it in place.
  kglLoopAddCoedge(loop, coedge);
  int32_t edge, primary, secondary;
  uint8_t sense;
  if (kol6ReadInt(r, KVF_OL_EDGE, &edge) < 0 || kol6ReadByte(r, KVF_OL_EDGE_SENSE, &sense) < 0 ||
      kol6ReadInt(r, KVF_OL_PRIMARY_PSCURVE, &primary) < 0 ||
      kol6ReadInt(r, KVF_OL_SECONDARY_PSCURVE, &secondary) < 0 || kol6Close(r) < 0)
    return -1;
  // The sense is stored together with an edge reference. Without an edge it is read and dropped.
  if (edge >= 0) {
    if (!kol6TableAddRef(r, KOL6_EDGES, edge, KOL6_REF_COEDGE, 0, coedge)) return -1;
    coedge->edgeSense = sense;
  }
  // Primary and secondary curves live in the same table. The reference kind tells the resolution
  // pass which of the two places in the coedge to fill.
  if (primary >= 0 && !kol6TableAddRef(r, KOL6_PSCURVES, primary, KOL6_REF_PRIMARY_PS, 0, coedge))
    return -1;
  if (secondary >= 0 &&
      !kol6TableAddRef(r, KOL6_PSCURVES, secondary, KOL6_REF_SECONDARY_PS, 0, coedge))
    return -1;
  return 0;
}

namespace {

int loopChild(kol6Reader *r, int tag, void *context) {
  if (tag != KVF_OL_COEDGE) return 1;
  return kol6ReadCoedge(r, static_cast<kglLoop *>(context));
}

} // namespace

int kol6ReadLoop(kol6Reader *r) {
  if (kol6Open(r) < 0) return -1;
  kglLoop *loop = kglLoopAlloc();
  if (!kol6TableSet(r, KOL6_LOOPS, r->loopCount++, loop)) {
    kglLoopDestroy(loop);
    return -1;
  }
  int32_t outer;
  if (kol6ReadInt(r, KVF_OL_OUTER_LOOP, &outer) < 0 || kol6ValuesDone(r) < 0) return -1;
  // The value has two uses: -2 marks this loop as an outer one, and 0 or more is the number of its
  // outer loop, resolved later since that loop may follow in the file. Any other negative value
  // sets neither.
  if (outer == -2) loop->type = KGL_LOOP_OUTER;
  if (outer >= 0 && !kol6TableAddRef(r, KOL6_LOOPS, outer, KOL6_REF_OUTER_LOOP, 0, loop)) return -1;
  return kol6ReadChildren(r, loopChild, loop);
}

// ---- sections 1 and 2 -----------------------------------------------------------------------

namespace {

// An edge tag of some version 8.0 writers says 20 bytes for its 12.
void fixEdgeSize(kol6Reader *r) {
  // Must run before the edge is read or skipped. With 20 left in place, edgeRange would take 16
  // bytes of doubles where the file holds 8 bytes of floats, and the read would run into the next
  // element.
  if (!r->ascii && r->major > 7 && r->minor == 0 && r->payload == 20) r->payload = 12;
}

int topologyChild(kol6Reader *r, int tag, void *) {
  if (tag == KVF_OL_REGION) return kol6RegionRead(r);
  if (tag != KVF_OL_EDGE) return 1;
  fixEdgeSize(r);
  // Edges of this section are needed by analytical, wireframe and curve output alike, and any one
  // of the three is enough. Regions are read in all cases.
  uint32_t wanted = KVF_OUTPUT_ANALYTICAL | KVF_OUTPUT_WIREFRAME | KOL6_OUTPUT_CURVES;
  return (outputFlags(r) & wanted) ? kol6ReadEdge(r) : kol6SkipElement(r, 0);
}

// Unlike topologyChild this reads each edge without looking at the output flags.
int wireframeChild(kol6Reader *r, int tag, void *) {
  if (tag == KVF_OL_WIREFRAME) return kol6ReadWireframe(r);
  if (tag != KVF_OL_EDGE) return 1;
  fixEdgeSize(r);
  return kol6ReadEdge(r);
}

} // namespace

// Section 0 must have been read before this one, because faces and edge lists look up appearances,
// attributes and line styles in its tables as they are read.
int kol6ReadTopologySection(kol6Reader *r) {
  if (kol6ReadSectionStart(r, 1) < 0) return -1;
  return kol6ReadChildren(r, topologyChild, nullptr);
}

int kol6ReadWireframeSection(kol6Reader *r) {
  if (kol6ReadSectionStart(r, 2) < 0) return -1;
  return kol6ReadChildren(r, wireframeChild, nullptr);
}
