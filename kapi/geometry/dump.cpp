// Text dump of the geometry model: faces, loops, coedges, edges, curves,
// surfaces, datums, features, markups and their meshes as indented,
// brace-structured text on the message channel, for diagnostics. The
// environment variable kglDUMP_FLAGS chooses how much of the coedges and of
// the secondary forms is shown.
#include <cstdlib>
#include <initializer_list>

#include "ikgl.h"
#include "kapp.h"
#include "knrb.h"
#include "kot.h"

namespace {

// The three bits can be combined. The default of 31 includes them all, so without the environment
// variable nothing that they control is left out.
enum : int {
  DUMP_SECONDARY = 0x1, // secondary surfaces and parameter-space curves
  DUMP_EDGES = 0x2,     // the edge of each coedge
  DUMP_PSCURVES = 0x4,  // the parameter-space curves of coedges
  DUMP_DEFAULT = 31,
};

// Monitor bit that lets kglEdgeDump give names to edges that have none.
constexpr uint32_t KGL_MONITOR_NAME_EDGES = 0x2000;

int dumpFlags = 0;   // read on the first dump; 0 is read again
int edgeCounter = 0; // names of dumped edges without one

// Indexed directly by the type value, as are the tables below, so the order of the entries must
// follow the numbering of the types.
const char *const curveTypes[] = {"UNKNOWN", "circle", "ellipse",  "composite", "degenerate",
                                  "line",    "nurb",   "polyline", "pslist"};
const char *const surfaceTypes[] = {"UNKNOWN", "cone",    "cylinder", "extrude", "nurb",
                                    "plane",   "revolve", "ruled",    "sphere",  "torus"};
const char *const loopTypes[] = {"unknown", "outer", "inner"};
const char *const leaderKinds[] = {"standard", "curve"};
const char *const markupTypes[] = {"note",
                                   "balloon",
                                   "setDatum",
                                   "symbol",
                                   "surfaceFinish",
                                   "tolerance",
                                   "dimension",
                                   "datumPlaneLabel",
                                   "datumCurveLabel",
                                   "datumPointLabel",
                                   "datumAxisLabel",
                                   "datumCsysLabel",
                                   "datumCosmeticLabel",
                                   "machinedSurfaceFinish",
                                   "unmachinedSurfaceFinish",
                                   "setDatumTarget"};

template <size_t N>
const char *nameOf(const char *const (&table)[N], unsigned index) {
  // The table's size is deduced from the argument, so adding a name needs no change here. The
  // index is unsigned, so a negative value wraps to a large one and also yields UNKNOWN.
  return index < N ? table[index] : "UNKNOWN";
}

// The flags of this dump: 0 stands for the default.
int flags() {
  if (dumpFlags == 0) kglDumpFlagsReset();
  return dumpFlags == 0 ? DUMP_DEFAULT : dumpFlags;
}

// Returns false, with the colour untouched, when there is no appearance or it has no material;
// callers then print no colour at all.
bool colourOf(const kappAppearance *appearance, float colour[3]) {
  if (!appearance || !appearance->material) return false;
  for (int i = 0; i < 3; i++) colour[i] = appearance->material->diffuse[i];
  return true;
}

// The format must take the indentation as a width and a character, followed by three
// floating-point values.
void colourLine(const char *format, unsigned w, const kappAppearance *appearance) {
  float c[3];
  if (colourOf(appearance, c)) kpgPrint(format, w, ' ', c[0], c[1], c[2]);
}

// The pair of width and blank prints w columns of indentation, a device used throughout the dump.
// Sixteen significant digits show coordinates of type double nearly in full.
void vectorLine(const char *label, unsigned w, const double v[3]) {
  kpgPrint("%*c%s : %0.16g, %0.16g, %0.16g\n", w, ' ', label, v[0], v[1], v[2]);
}

void closeBlock(unsigned w) { kpgPrint("%*c}\n", w, ' '); }

// Prints the global tolerances in force at the time of the dump, not values stored with the face
// or edge. The tolerance is shown times 1000, and a tolerance or chord height that is not set
// appears as 0.
void resolution(unsigned w) {
  double tolerance = kglTolerance >= KGL_NOT_SET ? 0 : kglTolerance * 1000;
  double chord = kglMaxChordHeight >= KGL_NOT_SET ? 0 : kglMaxChordHeight;
  kpgPrint("%*cresolution : %0.16g, %0.16g, %0.16g, %0.16g\n", w, ' ', tolerance, chord,
           kglMaxEdgeAngle, kglMaxEdgeLength);
}

bool hasAttributes(const kpgAttributeList &list) { return list.count > 0; }

void pointList(unsigned w, int count, const double (*points)[3]) {
  kpgPrint("%*cpointCount : %d\n", w, ' ', count);
  for (int i = 0; i < count; i++)
    kpgPrint("%*c[%d] { %0.16g, %0.16g, %0.16g }\n", w + 2, ' ', i, points[i][0], points[i][1],
             points[i][2]);
}

void coedgeBody(const kglCoedge *coedge, unsigned c) {
  kpgPrint("%*ccoedge {\n", c, ' ');
  int f = flags();
  if (coedge->prefer) kpgPrint("%*cprefer     : %x\n", c + 2, ' ', coedge->prefer);
  if (coedge->edge && (f & DUMP_EDGES)) {
    // The line is left open on purpose: kglEdgeDumpBlock starts its output with the line break
    // that ends it.
    kpgPrint("%*cedgeSense  : %d", c + 2, ' ', coedge->edgeSense);
    kglEdgeDumpBlock(coedge->edge, c + 2);
  }
  if (f & DUMP_PSCURVES) {
    // No test for a missing curve is needed, because kglCurveDump prints nothing for null.
    kglCurveDump(coedge->primaryPSCurve, "primaryPSCurve", c + 2);
    if (coedge->secondaryPSCurve && (f & DUMP_SECONDARY))
      kglCurveDump(coedge->secondaryPSCurve, "secondaryPSCurve", c + 2);
  }
  closeBlock(c);
}

// A missing vertex or coordinate is shown as the origin, so a damaged mesh can still be dumped.
void vertexTriple(const kotVertex *v, float out[3]) {
  for (int i = 0; i < 3; i++) out[i] = v && v->coord ? v->coord->position[i] : 0;
}

void lodObjects(const char *name, kotLod *lod, unsigned w) {
  // An empty level leaves no block behind, unlike kglMeshListDump, which prints the braces even
  // without objects.
  if (!lod || !lod->objects) return;
  kpgPrint("%*c%s {\n", w, ' ', name);
  for (const kotObject *o = lod->objects; o; o = o->next) kglMeshDump(o, w + 2);
  closeBlock(w);
}

void leaderDump(const kglLeader *leader, unsigned w) {
  kpgPrint("%*cleader {\n", w, ' ');
  unsigned v = w + 2;
  kpgPrint("%*ctype       : %s\n", v, ' ', nameOf(leaderKinds, leader->type));
  kpgPrint("%*cend0Type   : %d\n", v, ' ', leader->end0Type);
  kpgPrint("%*cend1Type   : %d\n", v, ' ', leader->end1Type);
  // The end size is stored relative to the leader's size in steps of 1/64: an endSize of 32 with a
  // size of 2 prints as 1. With a size of 0 the line is left out.
  if (leader->size != 0)
    kpgPrint("%*cendSize    : %g, %g\n", v, ' ', leader->endSize * leader->size / 64, leader->size);
  colourLine("%*ccolor      : %g, %g, %g\n", v, leader->appearance);
  // Leaders of type 1 follow a curve; all other types are shown by their points.
  if (leader->type == 1)
    kglCurveDump(leader->curve, "curve", v);
  else
    pointList(v, leader->pointCount, leader->points);
  closeBlock(w);
}

} // namespace

// Reads the environment again, so a changed value takes effect without a restart. The return value
// is 0 when the variable is unset, although the default flags are then in force.
int kglDumpFlagsReset(void) {
  const char *value = std::getenv("kglDUMP_FLAGS");
  if (!value) {
    dumpFlags = DUMP_DEFAULT;
    return 0;
  }
  // Text that is not a number gives 0, which flags() replaces by the default at each use.
  dumpFlags = (int)std::strtol(value, nullptr, 10);
  return dumpFlags;
}

void kglFaceDump(const kglFace *face, unsigned w) {
  if (!face) return;
  int f = flags();
  kpgPrint("\n%*cface {\n", w, ' ');
  unsigned v = w + 2;
  resolution(v);
  // Colour and default loop are shown only together with a surface, while loops and attributes are
  // printed without one too.
  if (face->surface) {
    colourLine("%*ccolor      : %g, %g, %g\n", v, face->appearance);
    kpgPrint("%*cdefaultLoop  : %d\n", v, ' ', face->defaultLoop);
    kglSurfaceDump(face->surface, "surface", v);
    if (face->secondarySurface && (f & DUMP_SECONDARY))
      kglSurfaceDump(face->secondarySurface, "secondarySurface", v);
  }
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) kglLoopDump(loop, v);
  if (hasAttributes(face->attributes)) kglAttributesDump(&face->attributes, v);
  closeBlock(w);
}

// The loop is not tested for null; kglFaceDump passes only the members of its own list.
void kglLoopDump(const kglLoop *loop, unsigned w) {
  kpgPrint("%*cloop {\n", w, ' ');
  kpgPrint("%*ctype       : %s\n", w + 2, ' ', nameOf(loopTypes, loop->type));
  for (const kglCoedge *c = loop->coedges; c; c = c->next) coedgeBody(c, w + 2);
  closeBlock(w);
}

void kglCoedgeDump(const kglCoedge *coedge, unsigned w) {
  if (!coedge) return;
  flags();
  coedgeBody(coedge, w);
}

// Prints the opening line, while kglEdgeDump prints the contents and the closing brace. The two
// must stay paired for the braces to balance.
void kglEdgeDumpBlock(const kglEdge *edge, unsigned w) {
  if (!edge) return;
  flags();
  kpgPrint("\n%*cedge {\n", w, ' ');
  kglEdgeDump(edge, w);
}

// The caller must have opened the block already and must pass a real edge, since there is no null
// check here.
void kglEdgeDump(const kglEdge *edge, unsigned w) {
  if (ikglMonitor(KGL_MONITOR_NAME_EDGES) && !kpgAttributeListGetId(&edge->attributes)) {
    char name[32];
    // The counter runs on across dumps, so names made in one process do not repeat: the first is
    // !_GE0, the next !_GE1.
    std::snprintf(name, sizeof name, "!_GE%d", edgeCounter++);
    // Naming is the one change a dump makes: the name stays with the edge.
    kpgAttributeListSetId(const_cast<kpgAttributeList *>(&edge->attributes), name);
  }
  unsigned v = w + 2;
  resolution(v);
  if (edge->flags) kpgPrint("%*cflags      : %x\n", v, ' ', edge->flags);
  kglCurveDump(edge->curve, "curve", v);
  if (hasAttributes(edge->attributes)) kglAttributesDump(&edge->attributes, v);
  closeBlock(w);
}

void kglEdgeListDump(const kglEdgeList *list, unsigned w) {
  if (!list) return;
  flags();
  kpgPrint("\n%*cedgeList {\n", w, ' ');
  kpgPrint("%*cedgeCount : %d\n", w + 2, ' ', list->edgeCount);
  for (int i = 0; i < list->edgeCount; i++) {
    kpgPrint("%*cedge [%d] {\n", w + 2, ' ', i);
    // The line above opened the block under the edge's index, so the variant without an opening
    // line is called.
    kglEdgeDump(list->edges[i], w + 2);
  }
  closeBlock(w);
}

void kglCurveDumpBlock(const kglCurve *curve, unsigned w) {
  flags();
  kglCurveDump(curve, "curve", w);
}

void kglCurveDump(const kglCurve *curve, const char *name, unsigned w) {
  // A curve without data prints nothing at all, not even an empty block.
  if (!curve || !curve->data) return;
  kpgPrint("%*c%s {\n", w, ' ', name);
  unsigned v = w + 2;
  kpgPrint("%*ctype       : %s\n", v, ' ', nameOf(curveTypes, curve->type));
  kpgPrint("%*cflags      : 0x%x (%s)\n", v, ' ', curve->flags,
           (curve->flags & KGL_CURVE_REVERSED) ? "backward" : "forward");
  kpgPrint("%*crange      : %0.16g to %0.16g\n", v, ' ', curve->t0, curve->t1);
  switch (curve->type) {
    case KGL_CURVE_COMPOSITE: {
      auto *list = static_cast<const kglPointListData *>(curve->data);
      kpgPrint("%*ccurveCount : %d\n", v, ' ', list->count);
      for (int i = 0; i < list->count; i++) {
        char member[32];
        std::snprintf(member, sizeof member, "curve [%d]", i);
        // Members are dumped by the same function two columns further in, so nested composites
        // show their structure. The label carries the index, for example curve [2].
        kglCurveDump(list->curves[i], member, v);
      }
      break;
    }
    case KGL_CURVE_DEGENERATE:
      // A degenerate curve shares the line's data type, but only its point is shown.
      vectorLine("point     ", v, static_cast<const kglLineData *>(curve->data)->point);
      break;
    case KGL_CURVE_LINE: {
      auto *line = static_cast<const kglLineData *>(curve->data);
      vectorLine("point     ", v, line->point);
      vectorLine("direction ", v, line->direction);
      break;
    }
    case KGL_CURVE_NURB:
      knrbCurveDump(static_cast<const knrbCurve *>(curve->data), v);
      break;
    case KGL_CURVE_POLYLINE:
    // Both kinds of point list have the same data layout and differ only in the printed type name.
    case KGL_CURVE_PSLIST: {
      auto *list = static_cast<const kglPointListData *>(curve->data);
      pointList(v, list->count, list->points);
      break;
    }
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE: {
      auto *conic = static_cast<const kglConicData *>(curve->data);
      vectorLine("point     ", v, conic->point);
      vectorLine("axisX     ", v, conic->axisX);
      vectorLine("axisY     ", v, conic->axisY);
      vectorLine("axisZ     ", v, conic->axisZ);
      break;
    }
    // Other types end with the general lines above, which already show the raw flags and the
    // range.
    default:
      break;
  }
  closeBlock(w);
}

void kglSurfaceDumpBlock(const kglSurface *surface, unsigned w) {
  flags();
  kglSurfaceDump(surface, "surface", w);
}

namespace {

// One layout for all surfaces placed by an origin and three axes, so that their dumps can be
// compared line by line.
void frameLines(unsigned v, const double *origin, const double *x, const double *y,
                const double *z) {
  vectorLine("point     ", v, origin);
  vectorLine("axisX     ", v, x);
  vectorLine("axisY     ", v, y);
  vectorLine("axisZ     ", v, z);
}

void surfaceBody(const kglSurface *s, unsigned v) {
  switch (s->type) {
    case KGL_SURFACE_CONE: {
      auto *c = static_cast<const kglConeData *>(s->data);
      frameLines(v, c->origin, c->axisX, c->axisY, c->axisZ);
      // Shows the radius at both ends of the cone's unit height: a radius0 of 2 with a slope of
      // -0.5 prints 2 and 1.5.
      kpgPrint("%*cscaleZ     : %0.16g, %0.16g\n", v, ' ', c->radius0, c->radius0 + c->radiusSlope);
      break;
    }
    case KGL_SURFACE_CYLINDER:
    // Cylinder and sphere keep the same frame data and print nothing further.
    case KGL_SURFACE_SPHERE: {
      auto *f = static_cast<const kglFrameData *>(s->data);
      frameLines(v, f->origin, f->axisX, f->axisY, f->axisZ);
      break;
    }
    case KGL_SURFACE_PLANE: {
      auto *p = static_cast<const kglPlaneData *>(s->data);
      // The plane's normal takes the place of the third axis.
      frameLines(v, p->origin, p->axisX, p->axisY, p->normal);
      break;
    }
    case KGL_SURFACE_EXTRUDE: {
      auto *e = static_cast<const kglExtrudeData *>(s->data);
      vectorLine("direction ", v, e->direction);
      // The generating curve is printed as a nested block; if it is missing, its block is simply
      // absent.
      kglCurveDump(e->curve, "curve", v);
      break;
    }
    case KGL_SURFACE_NURB:
      knrbSurfaceDump(static_cast<const knrbSurface *>(s->data), v);
      break;
    case KGL_SURFACE_REVOLVE: {
      auto *r = static_cast<const kglRevolveData *>(s->data);
      vectorLine("point     ", v, r->point);
      vectorLine("axis      ", v, r->axis);
      kglCurveDump(r->curve, "curve", v);
      break;
    }
    case KGL_SURFACE_RULED: {
      auto *r = static_cast<const kglRuledData *>(s->data);
      kglCurveDump(r->curve1, "curve1", v);
      kglCurveDump(r->curve2, "curve2", v);
      break;
    }
    case KGL_SURFACE_TORUS: {
      auto *t = static_cast<const kglTorusData *>(s->data);
      vectorLine("point     ", v, t->origin);
      vectorLine("majorAxisX", v, t->majorAxisX);
      vectorLine("majorAxisY", v, t->majorAxisY);
      vectorLine("majorAxisZ", v, t->majorAxisZ);
      vectorLine("minorAxisX", v, t->minorAxisX);
      vectorLine("minorAxisY", v, t->minorAxisY);
      vectorLine("minorAxisZ", v, t->minorAxisZ);
      break;
    }
    default:
      break;
  }
}

} // namespace

void kglSurfaceDump(const kglSurface *surface, const char *name, unsigned w) {
  if (!surface || !surface->data) return;
  kpgPrint("%*c%s {\n", w, ' ', name);
  unsigned v = w + 2;
  kpgPrint("%*ctype       : %s\n", v, ' ', nameOf(surfaceTypes, surface->type));
  kpgPrint("%*cflags      : 0x%x (%s)\n", v, ' ', surface->flags,
           (surface->flags & KGL_SURFACE_REVERSED) ? "backward" : "forward");
  kpgPrint("%*crangeU     : %0.16g to %0.16g\n", v, ' ', surface->rangeU[0], surface->rangeU[1]);
  kpgPrint("%*crangeV     : %0.16g to %0.16g\n", v, ' ', surface->rangeV[0], surface->rangeV[1]);
  // The offset counts only when its flag is set, so the stored number is not shown otherwise.
  if (surface->flags & KGL_SURFACE_OFFSET)
    kpgPrint("%*coffset     : %0.16g\n", v, ' ', surface->offset);
  surfaceBody(surface, v);
  closeBlock(w);
}

void kglAttributesDump(const kpgAttributeList *list, unsigned w) {
  // The null test sits in the loop condition, so a missing list prints nothing. A missing key or
  // value is shown as an empty string and not passed to %s as null.
  for (int i = 0; list && i < list->count; i++) {
    const kpgAttribute *a = list->attributes[i];
    kpgPrint("%*cattribute {\n", w, ' ');
    kpgPrint("%*cname       : \"%s\"\n", w + 2, ' ', a->key ? a->key->name : "");
    kpgPrint("%*cvalueCount : %d\n", w + 2, ' ', a->count);
    for (int j = 0; j < a->count; j++)
      kpgPrint("%*c[%d] : \"%s\"\n", w + 4, ' ', j, a->values[j] ? a->values[j] : "");
    closeBlock(w);
  }
}

namespace {

// A label and a borrowed pointer into the datum. The pairs live only for the one call that prints
// them.
struct Labelled {
  const char *label;
  const double *vector;
};

// Common form of the three datum kinds, which differ only in their name and in the vectors they
// list, in the given order.
void datumDump(const char *kind, unsigned w, std::initializer_list<Labelled> lines,
               const kappAppearance *appearance, const kpgAttributeList &attributes) {
  flags();
  kpgPrint("\n%*c%s {\n", w, ' ', kind);
  for (const Labelled &line : lines) vectorLine(line.label, w + 2, line.vector);
  colourLine("%*ccolor      : %g, %g, %g\n", w + 2, appearance);
  if (hasAttributes(attributes)) kglAttributesDump(&attributes, w + 2);
  closeBlock(w);
}

} // namespace

void kglDatumPointDump(const kglDatumPoint *datum, unsigned w) {
  if (datum)
    datumDump("datumPoint", w, {{"point     ", datum->point}}, datum->appearance,
              datum->attributes);
}

void kglDatumAxisDump(const kglDatumAxis *datum, unsigned w) {
  if (datum)
    datumDump("datumAxis", w, {{"point     ", datum->point}, {"axis      ", datum->axis}},
              datum->appearance, datum->attributes);
}

void kglDatumCsysDump(const kglDatumCsys *datum, unsigned w) {
  if (datum)
    datumDump(
        "datumCsys", w,
        {{"point     ", datum->point}, {"axisX     ", datum->axisX}, {"axisZ     ", datum->axisZ}},
        datum->appearance, datum->attributes);
}

void kglFeatureDump(const kglFeature *feature, unsigned w) {
  if (!feature) return;
  flags();
  kpgPrint("\n%*cfeature {\n", w, ' ');
  kpgPrint("%*ctype       : \"%d\"\n", w + 2, ' ', feature->type);
  if (feature->id) kpgPrint("%*cid         : \"%s\"\n", w + 2, ' ', feature->id);
  if (feature->name) kpgPrint("%*cname       : \"%s\"\n", w + 2, ' ', feature->name);
  if (hasAttributes(feature->attributes)) kglAttributesDump(&feature->attributes, w + 2);
  // Children are printed inside their parent's braces, two columns deeper per level, so the
  // indentation mirrors the feature tree.
  for (const kglFeature *child = feature->children; child; child = child->next)
    kglFeatureDump(child, w + 2);
  closeBlock(w);
}

void kglMarkupDump(kglMarkup *markup, unsigned w) {
  if (!markup) return;
  flags();
  kpgPrint("\n%*cmarkup {\n", w, ' ');
  unsigned v = w + 2;
  kpgPrint("%*ctype       : %s\n", v, ' ', nameOf(markupTypes, markup->type));
  bool pointSet = markup->flags & KGL_MARKUP_POINT_SET;
  // The masked bits select one drawing type, and each type prints only the fields that matter to
  // it.
  switch (markup->flags & KGL_MARKUP_DRAW_MASK) {
    case KGL_MARKUP_FLOATING:
      kpgPrint("%*cdrawType   : floating\n", v, ' ');
      vectorLine("point     ", v, markup->point);
      // The placement occupies bits 16 to 19 of the flags: 0x30000 gives 3.
      kpgPrint("%*cplacement  : %d\n", v, ' ', (int)((markup->flags >> 16) & 0xf));
      if (markup->text) kpgPrint("%*ctext       : \"%s\"\n", v, ' ', markup->text);
      break;
    case KGL_MARKUP_PLANAR: {
      kpgPrint("%*cdrawType   : planar\n", v, ' ');
      // Looked up once and used twice, for the centre here and for the objects below. It may be
      // null, which lodObjects accepts.
      kotLod *leaders = kglMarkupFindLod(markup, 0, 1);
      if (leaders && leaders->hasCentre) {
        // Copied into doubles because vectorLine takes an array of that type.
        double centre[3] = {leaders->centre[0], leaders->centre[1], leaders->centre[2]};
        vectorLine("point     ", v, centre);
      }
      // A planar markup can thus show two point lines, first the centre of the leaders and then
      // its own point.
      if (pointSet) vectorLine("point     ", v, markup->point);
      lodObjects("textLod", kglMarkupFindLod(markup, 1, 0), v);
      lodObjects("leaderLod", leaders, v);
      break;
    }
    case KGL_MARKUP_PLACEMENT:
      kpgPrint("%*cdrawType   : placement\n", v, ' ');
      break;
    case KGL_MARKUP_SCREEN:
      kpgPrint("%*cdrawType   : screen\n", v, ' ');
      if (pointSet) vectorLine("point     ", v, markup->point);
      lodObjects("textLod", kglMarkupFindLod(markup, 1, 0), v);
      break;
    default:
      kpgError(1, 1, "Unknown Markup draw type - %x\n", markup->flags);
      return;
  }
  // Leaders are stored as an array inside the markup and are printed after the fields of the
  // drawing type.
  for (int i = 0; i < markup->leaderCount; i++) leaderDump(&markup->leaders[i], v);
  if (hasAttributes(markup->attributes)) kglAttributesDump(&markup->attributes, v);
  closeBlock(w);
}

// Prints the texts, triangles, lines and points of one object, in that order. Vertices are
// resolved to coordinates, so shared vertices are repeated and their sharing is not visible. Seven
// digits suit the single-precision values.
void kglMeshDump(const kotObject *object, unsigned w) {
  if (!object) return;
  kpgPrint("%*cmesh {\n", w, ' ');
  unsigned v = w + 2;
  colourLine("%*ccolor    : %g, %g, %g\n", v, object->appearance);
  float a[3], b[3], c[3];
  for (const kotText *t = object->texts; t; t = t->next) {
    // A text without a string is skipped whole, together with its anchor and axes.
    if (!t->string) continue;
    kpgPrint("%*ctext {\n", v, ' ');
    vertexTriple(t->anchor, a);
    kpgPrint("%*cpoint  : %0.7g, %0.7g, %0.7g\n", v + 2, ' ', a[0], a[1], a[2]);
    kpgPrint("%*caxisX  : %0.7g, %0.7g, %0.7g\n", v + 2, ' ', t->xAxis[0], t->xAxis[1],
             t->xAxis[2]);
    kpgPrint("%*caxisY  : %0.7g, %0.7g, %0.7g\n", v + 2, ' ', t->yAxis[0], t->yAxis[1],
             t->yAxis[2]);
    // One call prints the string and the closing brace, hence the second pair of width and blank
    // for the outer indentation.
    kpgPrint("%*ctext   : \"%s\"\n%*c}\n", v + 2, ' ', t->string, v, ' ');
  }
  for (const kotTriangle *t = object->triangles; t; t = t->next) {
    vertexTriple(t->vertices[0], a);
    vertexTriple(t->vertices[1], b);
    vertexTriple(t->vertices[2], c);
    kpgPrint(
        "%*ctriangle : { %0.7g, %0.7g, %0.7g } { %0.7g, %0.7g, %0.7g } { %0.7g, %0.7g, "
        "%0.7g }\n",
        v, ' ', a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
  }
  for (const kotLine *l = object->lines; l; l = l->next) {
    vertexTriple(l->vertices[0], a);
    vertexTriple(l->vertices[1], b);
    kpgPrint("%*cline     : { %0.7g, %0.7g, %0.7g } { %0.7g, %0.7g, %0.7g }\n", v, ' ', a[0], a[1],
             a[2], b[0], b[1], b[2]);
  }
  for (const kotPoint *p = object->points; p; p = p->next) {
    vertexTriple(p->vertex, a);
    kpgPrint("%*cpoint    : { %0.7g, %0.7g, %0.7g }\n", v, ' ', a[0], a[1], a[2]);
  }
  closeBlock(w);
}

// Dumps one level of detail under a name chosen by the caller; a null level prints nothing.
void kglMeshListDump(const kotLod *lod, const char *name, unsigned w) {
  if (!lod) return;
  kpgPrint("%*c%s {\n", w, ' ', name);
  for (const kotObject *o = lod->objects; o; o = o->next) kglMeshDump(o, w + 2);
  closeBlock(w);
}
