// The OL geometry file's topology sections: regions with their shells,
// faces, edge lists, points and datums (section 1, each region followed by
// the edges it first referred to), wireframes (section 2, each followed by
// its new edges) and the geometry section (3, or 4 with 8-byte geometry):
// surfaces and loops per face, then the curves of edge lists and wireframes,
// then the curves of the faces. Numbers are handed out in writing order.
#include "ikvf.h"
#include "kvf_ol.h"

namespace {

void tick() { ikvfFrame().progressTick(); }

int32_t edgeNumber(kvfOlWriter *writer, kglEdge *edge) {
  if (!edge) return -1;
  // The first reference gives the edge its number, and later ones repeat it. The counter is not
  // set back between the sections, so an edge met in an edge list and again in a wireframe or loop
  // stays one record. This relies on the survey having set ids to -1.
  if (edge->id < 0) edge->id = writer->edges++;
  return edge->id;
}

// The edge list's and wireframe's edges as one walk.
template <typename F>
void eachListEdge(kglShell *shell, F f) {
  // Edge lists are enough for section 1, its one caller; wireframe edges get their numbers in
  // section 2.
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
    for (int i = 0; i < list->edgeCount; ++i) f(list->edges[i]);
}

// Writes the edges numbered from `from` on, in number order, as the walk
// meets them.
template <typename Walk>
int newEdgesWrite(kvfOlWriter *writer, int32_t from, Walk walk) {
  // The counter is set back and then counts up again as edges are written. An edge is due when its
  // id equals the counter, so older edges and repeats fall out: from 5, a walk over ids 3, 5, 6,
  // 5, 7 writes 5, 6 and 7. The walk must therefore meet new edges in the order they were
  // numbered.
  int32_t end = writer->edges;
  writer->edges = from;
  int result = 0;
  walk([&](kglEdge *edge) {
    // The walk cannot be stopped from here, so after a failure the remaining edges are passed over
    // and the first error is returned.
    if (result == 0 && edge && edge->id == writer->edges) {
      ++writer->edges;
      result = ikvfOlEdgeWrite(writer, edge);
    }
  });
  // Setting the counter back to its former end keeps later edges from getting numbers that are
  // already taken.
  if (result == 0 && writer->edges != end) writer->edges = end; // a count gone astray: keep going
  return result;
}

uint8_t datumColour(const kappAppearance *a, uint8_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!a || !a->material) return 0;
  // The fraction is cut off, not rounded: 0.5 gives 127. Components must lie between 0 and 1 to
  // fit the byte.
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(a->material->ambient[i] * 255);
  // The result serves as bit 0 of the datum flags, telling a real colour from the black filled in
  // when there is no material.
  return 1;
}

} // namespace

// ---- records -----------------------------------------------------------------------------

int ikvfOlEdgeWrite(kvfOlWriter *writer, kglEdge *edge) {
  int32_t curve = edge->curve ? ikvfOlCurveNumber(writer, edge->curve) : -1;
  // The range is written as doubles just when both conditions hold, giving 4 + 16 = 20 bytes with
  // the curve number; otherwise it is two floats and 12 bytes. An edge without a curve writes -1
  // and a range of 0 to 0.
  bool wide = writer->width == 8 && writer->slotCount == 4;
  double range[2] = {0, 0};
  if (edge->curve) range[0] = edge->curve->t0, range[1] = edge->curve->t1;
  float single[2] = {static_cast<float>(range[0]), static_cast<float>(range[1])};
  if (ikvfOlBegin(writer, KVF_OL_EDGE, wide ? 20 : 12, edge->id) < 0 ||
      ikvfOlI32(writer, KVF_OL_CURVE, -1, curve) < 0 ||
      (wide ? ikvfOlDoubleArray(writer, KVF_OL_CURVE_RANGE_DOUBLE, -1, 2, range)
            : ikvfOlFloatArray(writer, KVF_OL_CURVE_RANGE, -1, 2, single)) < 0 ||
      ikvfOlAttributeUseWrite(writer, &edge->attributes) < 0 ||
      (edge->mesh && ikvfOlMeshWrite(writer, edge->mesh) < 0))
    return -1;
  return ikvfOlEnd(writer, KVF_OL_EDGE);
}

int ikvfOlEdgeListWrite(kvfOlWriter *writer, kglEdgeList *list) {
  tick();
  int n = list->edgeCount;
  if (ikvfOlBegin(writer, KVF_OL_EDGE_LIST, 4u * static_cast<uint64_t>(n) + 8, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_APPEARANCE, -1, ikvfOlAppearanceIndex(writer, list->appearance)) <
          0 ||
      ikvfOlI32(writer, KVF_OL_EDGE_COUNT, -1, n) < 0)
    return -1;
  // This is where the edges of a list get their numbers. Their records follow once the region has
  // ended, written by newEdgesWrite.
  for (int i = 0; i < n; ++i)
    if (ikvfOlI32(writer, KVF_OL_EDGE, i, edgeNumber(writer, list->edges[i])) < 0) return -1;
  if (ikvfOlLineStyleRefWrite(writer, list->lineStyle) < 0 ||
      ikvfOlAttributeUseWrite(writer, &list->attributes) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_EDGE_LIST);
}

int ikvfOlWireframeWrite(kvfOlWriter *writer, kglWireframe *w) {
  // The record is numbered with the counter as it stands, and the caller raises it after a
  // successful write.
  int n = w->count;
  if (ikvfOlBegin(writer, KVF_OL_WIREFRAME, 4u * static_cast<uint64_t>(n) + 4, writer->wireframes) <
          0 ||
      ikvfOlI32(writer, KVF_OL_EDGE_COUNT, -1, n) < 0)
    return -1;
  for (int i = 0; i < n; ++i)
    if (ikvfOlI32(writer, KVF_OL_EDGE, i, edgeNumber(writer, w->edges[i])) < 0) return -1;
  return ikvfOlEnd(writer, KVF_OL_WIREFRAME);
}

namespace {

// Inner loops go behind an outer one; a face of inner loops only has loops
// of no known type.
void orderLoops(kglFace *face) {
  // The first loop that is not an inner one moves to the front and the rest keep their order:
  // inner, inner, outer, inner becomes outer, inner, inner, inner.
  kglLoop *first = face->loops;
  if (!first || first->type != KGL_LOOP_INNER) return;
  kglLoop *previous = first;
  for (kglLoop *loop = first->next; loop; previous = loop, loop = loop->next) {
    if (loop->type == KGL_LOOP_INNER) continue;
    // The loop is taken out of the chain before it is put at the head; the other way round its
    // link to the rest would be lost.
    previous->next = loop->next;
    loop->next = face->loops;
    face->loops = loop;
    return;
  }
  // With the type 255 firstOuter finds no outer loop and outerField writes -1 for these loops.
  for (kglLoop *loop = face->loops; loop; loop = loop->next) loop->type = 255;
}

} // namespace

int ikvfOlFaceWrite(kvfOlWriter *writer, kglFace *face) {
  tick();
  kglSurface *s = face->surface;
  std::vector<int32_t> loops;
  // A face without a surface gets no loop numbers. eachSurfaceFace passes over such faces in the
  // geometry section, so numbering their loops here would shift the count there.
  if (s && face->loops) {
    // Ordering comes before numbering, because the geometry section writes the loops in list order
    // and counts them afresh; the two have to agree.
    orderLoops(face);
    for (kglLoop *loop = face->loops; loop; loop = loop->next) {
      loop->id = writer->loops++;
      loops.push_back(loop->id);
    }
  }
  // A surface shared by several faces is numbered at the first of them and referred to by that
  // number afterwards.
  if (s && ikvfOlSurfaceId(s) < 0) ikvfOlSetSurfaceId(s, writer->surfaces++);
  uint32_t sense = s && !(s->flags & KGL_SURFACE_REVERSED) ? 1 : 0;
  int n = static_cast<int>(loops.size());
  // The 13 bytes are appearance, surface and loop count at 4 each and the sense byte; each loop
  // number adds 4.
  if (ikvfOlBegin(writer, KVF_OL_FACE, 4u * static_cast<uint64_t>(n) + 13, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_APPEARANCE, -1, ikvfOlAppearanceIndex(writer, face->appearance)) <
          0 ||
      ikvfOlI32(writer, KVF_OL_SURFACE, -1, s ? ikvfOlSurfaceId(s) : -1) < 0 ||
      ikvfOlU8(writer, KVF_OL_SURFACE_SENSE, -1, sense) < 0 ||
      ikvfOlI32(writer, KVF_OL_LOOP_COUNT, -1, n) < 0)
    return -1;
  for (int i = 0; i < n; ++i)
    if (ikvfOlI32(writer, KVF_OL_LOOP, i, loops[static_cast<size_t>(i)]) < 0) return -1;
  if (ikvfOlAttributeUseWrite(writer, &face->attributes) < 0 ||
      (face->mesh && ikvfOlMeshWrite(writer, face->mesh) < 0))
    return -1;
  return ikvfOlEnd(writer, KVF_OL_FACE);
}

int ikvfOlLoopWrite(kvfOlWriter *writer, kglLoop *loop, int outer, int primary, int secondary) {
  // Edges still without a number were in no edge list or wireframe. They are numbered and written
  // ahead of the loop record, since its coedges refer to edges by id.
  for (kglCoedge *c = loop->coedges; c; c = c->next)
    if (c->edge && c->edge->id < 0) {
      edgeNumber(writer, c->edge);
      if (ikvfOlEdgeWrite(writer, c->edge) < 0) return -1;
    }
  if (ikvfOlBegin(writer, KVF_OL_LOOP, 4, writer->loops) < 0 ||
      ikvfOlI32(writer, KVF_OL_OUTER_LOOP, -1, outer) < 0)
    return -1;
  for (kglCoedge *c = loop->coedges; c; c = c->next) {
    // A parameter curve that is switched off is not asked for its number, and -1 is written in its
    // place.
    int32_t p = primary && c->primaryPSCurve ? ikvfOlPsCurveNumber(writer, c->primaryPSCurve) : -1;
    int32_t q =
        secondary && c->secondaryPSCurve ? ikvfOlPsCurveNumber(writer, c->secondaryPSCurve) : -1;
    // A coedge takes 13 bytes: three numbers of 4 and the sense byte. Without an edge it writes -1
    // and a sense of 0.
    if (ikvfOlBegin(writer, KVF_OL_COEDGE, 13, -1) < 0 ||
        ikvfOlI32(writer, KVF_OL_EDGE, -1, c->edge ? c->edge->id : -1) < 0 ||
        ikvfOlU8(writer, KVF_OL_EDGE_SENSE, -1, c->edge ? c->edgeSense : 0) < 0 ||
        ikvfOlI32(writer, KVF_OL_PRIMARY_PSCURVE, -1, p) < 0 ||
        ikvfOlI32(writer, KVF_OL_SECONDARY_PSCURVE, -1, q) < 0 ||
        ikvfOlEnd(writer, KVF_OL_COEDGE) < 0)
      return -1;
  }
  return ikvfOlEnd(writer, KVF_OL_LOOP);
}

int ikvfOlGeomPointWrite(kvfOlWriter *writer, kglDatumPoint *p) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing geom point\n");
  // This form holds floats whatever the geometry width, so its size is fixed: 12 bytes for the
  // point and 1 for the style.
  float point[3] = {static_cast<float>(p->point[0]), static_cast<float>(p->point[1]),
                    static_cast<float>(p->point[2])};
  if (ikvfOlBegin(writer, KVF_OL_GEOMPOINT, 13, -1) < 0 ||
      ikvfOlFloatArray(writer, KVF_OL_POINT, -1, 3, point) < 0 ||
      ikvfOlU8(writer, KVF_OL_POINT_STYLE, -1, 0) < 0 ||
      ikvfOlAttributeUseWrite(writer, &p->attributes) < 0)
    return -1;
  return ikvfOlEnd(writer, KVF_OL_GEOMPOINT);
}

namespace {

// The common tail of the datum records: flags, colour, children.
int datumTail(kvfOlWriter *writer, uint32_t flags, const uint8_t rgb[3]) {
  // One flag byte and three colour bytes make the 4 that the datum records add to their sizes.
  if (ikvfOlU8(writer, KVF_OL_FLAGS, -1, flags) < 0) return -1;
  return ikvfOlU8Array(writer, KVF_OL_COLOR, -1, 3, rgb);
}

} // namespace

int ikvfOlDatumPointWrite(kvfOlWriter *writer, kglDatumPoint *p) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing datumPoint:\n");
  uint8_t rgb[3];
  uint32_t flags = datumColour(p->appearance, rgb);
  // 8-byte geometry has a record tag of its own, as with the axis and coordinate system below. The
  // point then takes 3 * 8 + 4 = 28 bytes, against 16 with width 4.
  int tag = writer->width == 8 ? 202 : KVF_OL_DATUM_POINT;
  if (ikvfOlBegin(writer, tag, 3u * writer->width + 4, -1) < 0 ||
      ikvfOlGeometry(writer, KVF_OL_POINT, -1, 3, p->point) < 0 ||
      datumTail(writer, flags, rgb) < 0 || ikvfOlAttributeUseWrite(writer, &p->attributes) < 0)
    return -1;
  return ikvfOlEnd(writer, tag);
}

int ikvfOlDatumAxisWrite(kvfOlWriter *writer, kglDatumAxis *a) {
  uint8_t rgb[3];
  // Bit 0 tells that there is a colour and bit 1 that the axis has a length, so an axis with both
  // writes 3.
  uint32_t flags = datumColour(a->appearance, rgb) | ((a->flags & KGL_DATUM_HAS_LENGTH) ? 2 : 0);
  int tag = writer->width == 8 ? 203 : KVF_OL_DATUM_AXIS;
  if (ikvfOlBegin(writer, tag, 6u * writer->width + 4, -1) < 0 ||
      ikvfOlGeometry(writer, KVF_OL_POINT, -1, 3, a->point) < 0 ||
      ikvfOlGeometry(writer, KVF_OL_AXIS, -1, 3, a->axis) < 0 ||
      datumTail(writer, flags, rgb) < 0 || ikvfOlLineStyleRefWrite(writer, a->lineStyle) < 0 ||
      ikvfOlAttributeUseWrite(writer, &a->attributes) < 0)
    return -1;
  return ikvfOlEnd(writer, tag);
}

int ikvfOlDatumCsysWrite(kvfOlWriter *writer, kglDatumCsys *c) {
  uint8_t rgb[3];
  uint32_t flags = datumColour(c->appearance, rgb) | ((c->flags & 0x1) ? 2 : 0);
  int tag = writer->width == 8 ? 204 : KVF_OL_DATUM_CSYS;
  // Nine numbers are counted: the point, the X axis and the Z axis. The Y axis is not written.
  if (ikvfOlBegin(writer, tag, 9u * writer->width + 4, -1) < 0 ||
      ikvfOlGeometry(writer, KVF_OL_POINT, -1, 3, c->point) < 0 ||
      ikvfOlGeometry(writer, KVF_OL_AXIS_X, -1, 3, c->axisX) < 0 ||
      ikvfOlGeometry(writer, KVF_OL_AXIS_Z, -1, 3, c->axisZ) < 0 ||
      datumTail(writer, flags, rgb) < 0 || ikvfOlAttributeUseWrite(writer, &c->attributes) < 0)
    return -1;
  return ikvfOlEnd(writer, tag);
}

// ---- section 1 ---------------------------------------------------------------------------

namespace {

int datumsWrite(kvfOlWriter *writer, kglShell *shell) {
  // Before version 3 no datums are written. Versions 3 and 4 write points in the plainer geom
  // point form, and from 5 on they are datum points with colour.
  if (writer->version < 3) return 0;
  for (kglDatumPoint *p = shell->datumPoints; p; p = p->next)
    if ((writer->version >= 5 ? ikvfOlDatumPointWrite(writer, p)
                              : ikvfOlGeomPointWrite(writer, p)) < 0)
      return -1;
  for (kglDatumAxis *a = shell->datumAxes; a; a = a->next)
    if (ikvfOlDatumAxisWrite(writer, a) < 0) return -1;
  for (kglDatumCsys *c = shell->datumCsys; c; c = c->next)
    if (ikvfOlDatumCsysWrite(writer, c) < 0) return -1;
  return 0;
}

int shellWrite(kvfOlWriter *writer, kglShell *shell) {
  tick();
  std::vector<int32_t> wireframes;
  // Numbers are reserved here for wireframes whose records come in section 2. That section starts
  // again from 0 and walks the shells in the same order, so shells with two and one wireframes
  // refer to 0, 1 and then 2.
  for (kglWireframe *w = shell->wireframes; w; w = w->next)
    wireframes.push_back(writer->wireframes++);
  int n = static_cast<int>(wireframes.size());
  if (ikvfOlBegin(writer, KVF_OL_SHELL, 4u * static_cast<uint64_t>(n) + 4, -1) < 0 ||
      ikvfOlI32(writer, KVF_OL_WIREFRAME_COUNT, -1, n) < 0)
    return -1;
  for (int i = 0; i < n; ++i)
    if (ikvfOlI32(writer, KVF_OL_WIREFRAME, -1, wireframes[static_cast<size_t>(i)]) < 0) return -1;
  for (kglFace *face = shell->faces; face; face = face->next)
    if (ikvfOlFaceWrite(writer, face) < 0) return -1;
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
    if (ikvfOlEdgeListWrite(writer, list) < 0) return -1;
  if (datumsWrite(writer, shell) < 0 || ikvfOlMarkupsWrite(writer, shell) < 0) return -1;
  return ikvfOlEnd(writer, KVF_OL_SHELL);
}

int regionWrite(kvfOlWriter *writer, kglRegion *region) {
  // The counter before the region tells afterwards which edges it referred to first. Those are
  // written once the region record has ended; an edge numbered by an earlier region has its record
  // already.
  int32_t from = writer->edges;
  if (ikvfOlBegin(writer, KVF_OL_REGION, 0, writer->regions) < 0) return -1;
  for (kglShell *shell = region->shells; shell; shell = shell->next)
    if (shellWrite(writer, shell) < 0) return -1;
  if (ikvfOlEnd(writer, KVF_OL_REGION) < 0) return -1;
  ++writer->regions;
  if (writer->edges == from) return 0;
  return newEdgesWrite(writer, from, [&](auto f) {
    for (kglShell *shell = region->shells; shell; shell = shell->next) eachListEdge(shell, f);
  });
}

template <typename F>
int eachRegion(kvfOlWriter *writer, F f) {
  // The sections share this walk. Numbers handed out in one section are matched by counting in
  // another, so a change of order here has to apply to them all.
  for (kglBody *body = writer->shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      if (f(region) < 0) return -1;
  return 0;
}

template <typename F>
int eachShell(kvfOlWriter *writer, F f) {
  return eachRegion(writer, [&](kglRegion *region) {
    for (kglShell *shell = region->shells; shell; shell = shell->next)
      if (f(shell) < 0) return -1;
    return 0;
  });
}

} // namespace

int kvfOlSection1Write(kvfOlWriter *writer) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing section 1\n");
  // Both counters start from 0 so that the numbers agree with those the bodies wrote in section 0
  // and those counted again in section 2.
  writer->regions = 0;
  writer->wireframes = 0;
  if (ikvfOlSectionStart(writer, 1, KVF_OL_ERROR_SECTION1) < 0 ||
      eachRegion(writer, [&](kglRegion *r) { return regionWrite(writer, r); }) < 0)
    return -1;
  return ikvfOlSectionEnd(writer);
}

// ---- section 2 ---------------------------------------------------------------------------

int kvfOlSection2Write(kvfOlWriter *writer) {
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing section 2\n");
  writer->wireframes = 0;
  if (ikvfOlSectionStart(writer, 2, KVF_OL_ERROR_SECTION2) < 0) return -1;
  int result = eachShell(writer, [&](kglShell *shell) {
    for (kglWireframe *w = shell->wireframes; w; w = w->next) {
      tick();
      // Edge numbers carry on from section 1. A wireframe using an edge already in an edge list
      // just refers to it, and the edges numbered from here on are written right after the
      // wireframe.
      int32_t from = writer->edges;
      if (ikvfOlWireframeWrite(writer, w) < 0) return -1;
      ++writer->wireframes;
      if (writer->edges != from && newEdgesWrite(writer, from, [&](auto f) {
                                     for (int i = 0; i < w->count; ++i) f(w->edges[i]);
                                   }) < 0)
        return -1;
    }
    return 0;
  });
  if (result < 0) return -1;
  return ikvfOlSectionEnd(writer);
}

// ---- section 3 or 4 ----------------------------------------------------------------------

namespace {

struct Switches {
  bool secondary = true; // write the secondary surface
  bool primaryCurves = true;
  bool secondaryCurves = true;
  bool swapped = false; // undo the exchange after the loops
};

Switches decide(kvfOlWriter *writer, kglFace *face) {
  Switches s;
  // Without analytical output the defaults stand: both surfaces and both sets of parameter curves
  // are written.
  if (!(writer->output->outputFlags & KVF_OUTPUT_ANALYTICAL)) return s;
  int type = face->surface->type;
  if (type == KGL_SURFACE_NURB) {
    s.secondary = s.secondaryCurves = false;
  } else if (type == KGL_SURFACE_EXTRUDE || type == KGL_SURFACE_REVOLVE ||
             type == KGL_SURFACE_RULED) {
    // If the exchange succeeds, the former secondary surface is written alone in the primary's
    // place. If it fails, the defaults stay and both are written.
    if (kglFaceSwapSurfaces(face) == 0) s.swapped = true, s.secondary = s.secondaryCurves = false;
  } else if (face->loops && !writer->skipSecondary) {
    // Both surfaces are written here, but the loops carry just the secondary parameter curves.
    s.primaryCurves = false; // the keep-primary-curves setting is never on
  } else {
    s.secondary = s.secondaryCurves = false;
  }
  return s;
}

// The number the face's loops refer to as their outer loop.
int32_t firstOuter(const kglFace *face) {
  for (const kglLoop *l = face->loops; l; l = l->next)
    if (l->type == KGL_LOOP_OUTER) return l->id;
  return -1;
}

int32_t outerField(const kglLoop *loop, int32_t outer) {
  // Outer loops write -2, inner ones the id of the face's first outer loop, and others -1. An
  // outer loop 4 with an inner loop 5 writes -2 and then 4.
  if (loop->type == KGL_LOOP_OUTER) return -2;
  if (loop->type == KGL_LOOP_INNER) return outer;
  return -1;
}

int faceGeometryWrite(kvfOlWriter *writer, kglFace *face) {
  tick();
  Switches s = decide(writer, face);
  // Read after decide, because the exchange may have put another surface in this place.
  kglSurface *surface = face->surface;
  // An id equal to the counter marks a surface met for the first time. One shared with an earlier
  // face has a lower id and is not written again.
  if (ikvfOlSurfaceId(surface) == writer->surfaces) {
    ++writer->surfaces;
    if (ikvfOlSurfaceWrite(writer, surface, s.secondary ? face->secondarySurface : nullptr) < 0)
      return -1;
  }
  int32_t outer = firstOuter(face);
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    if (ikvfOlLoopWrite(writer, loop, outerField(loop, outer), s.primaryCurves, s.secondaryCurves) <
        0)
      return -1;
    ++writer->loops;
  }
  // The exchange is undone after the loops, so that the later walk over the face's curves sees the
  // surfaces in their own places.
  if (s.swapped) kglFaceSwapSurfaces(face);
  return 0;
}

int curveIfDue(kvfOlWriter *writer, kglCurve *curve, bool ps) {
  if (!curve || curve->id < 0) return 0;
  // Parameter curves and other curves are counted apart. An id below the counter has been written
  // already: with curvesWritten at 7, curve 6 is passed over and curve 7 is written. Curves with a
  // negative id were not referred to and are left out.
  if (curve->id < (ps ? writer->psWritten : writer->curvesWritten)) return 0;
  return ps ? ikvfOlPsCurveWrite(writer, curve) : ikvfOlCurveWrite(writer, curve);
}

int faceCurvesWrite(kvfOlWriter *writer, kglFace *face) {
  for (kglSurface *surface : {face->surface, face->secondarySurface}) {
    kglCurve *held[2];
    for (int i = 0, n = ikvfOlSurfaceCurves(surface, held); i < n; ++i)
      if (curveIfDue(writer, held[i], false) < 0) return -1;
  }
  for (kglLoop *loop = face->loops; loop; loop = loop->next)
    for (kglCoedge *c = loop->coedges; c; c = c->next)
      if ((c->edge && curveIfDue(writer, c->edge->curve, false) < 0) ||
          curveIfDue(writer, c->primaryPSCurve, true) < 0 ||
          curveIfDue(writer, c->secondaryPSCurve, true) < 0)
        return -1;
  return 0;
}

template <typename F>
int eachSurfaceFace(kvfOlWriter *writer, F f) {
  return eachShell(writer, [&](kglShell *shell) {
    for (kglFace *face = shell->faces; face; face = face->next)
      if (face->surface && f(face) < 0) return -1;
    return 0;
  });
}

} // namespace

int kvfOlSection3Write(kvfOlWriter *writer) {
  int number = writer->presence & 0x10 ? 4 : 3;
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing section %d\n", number);
  tick();
  if (ikvfOlSectionStart(writer, number, KVF_OL_ERROR_SECTION3) < 0) return -1;
  // These count again from 0 what section 1 numbered, so that ids can be matched with writing
  // order. The edge counter is left alone, as loops may still add new edges.
  writer->surfaces = writer->loops = 0;
  if (eachSurfaceFace(writer, [&](kglFace *face) { return faceGeometryWrite(writer, face); }) < 0)
    return -1;
  // Edge curves are asked for their numbers when the edge is written: edge lists in section 1,
  // wireframes in section 2, loops just above. The curves follow in that same order, and
  // curveIfDue drops those met again.
  int result = eachShell(writer, [&](kglShell *shell) {
    for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
      for (int i = 0; i < list->edgeCount; ++i)
        if (curveIfDue(writer, list->edges[i]->curve, false) < 0) return -1;
    return 0;
  });
  int counted = 0;
  if (result == 0)
    result = eachShell(writer, [&](kglShell *shell) {
      for (kglWireframe *w = shell->wireframes; w; w = w->next)
        for (int i = 0; i < w->count; ++i) {
          // Progress is reported for every sixteenth wireframe edge, counted across all shells.
          if (++counted % 16 == 0) tick();
          if (curveIfDue(writer, w->edges[i]->curve, false) < 0) return -1;
        }
      return 0;
    });
  if (result < 0 ||
      eachSurfaceFace(writer, [&](kglFace *face) { return faceCurvesWrite(writer, face); }) < 0)
    return -1;
  return ikvfOlSectionEnd(writer);
}
