// Faces: the loop rules, surfaces and their exchange, copies, the check before
// output with the plane of a boundary, the surface range from the loops, the
// NURBS form with its secondary parameter curves, and a face's own
// tessellation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ikgl.h"
#include "ikglgrid.h"
#include "kot.h"

namespace {

bool planePending(const kglSurface *surface) {
  return surface && surface->type == KGL_SURFACE_PLANE &&
         (surface->flags & KGL_SURFACE_PLANE_PENDING);
}

bool isNurb(const kglSurface *surface) { return surface && surface->type == KGL_SURFACE_NURB; }

void setSurface(kglSurface *&field, kglSurface *surface) {
  if (surface) surface->refCount++;
  kglSurfaceRelease(field);
  field = surface;
}

// The loop rules of a face: false (reported) for a loop the face refuses.
bool acceptsLoop(const kglFace *face, const kglLoop *loop) {
  if (loop->coedges) return true;
  if (face->defaultLoop == 1 && face->loops) {
    kpgError(KGL_ERR_SECOND_DEFAULT_LOOP, 1,
             "Internal kglFaceAddLoop: Second default loop added\n");
    return false;
  }
  if (planePending(face->surface)) {
    kpgError(KGL_ERR_DEFAULT_LOOP_PLANE, 1,
             "Internal kglFaceAddLoop: Cannot use Default MS trim when calculating info\n");
    return false;
  }
  return true;
}

template <typename Visit>
void forEachCoedge(const kglFace *face, Visit visit) {
  for (kglLoop *loop = face->loops; loop; loop = loop->next)
    for (kglCoedge *coedge = loop->coedges; coedge; coedge = coedge->next) visit(loop, coedge);
}

void monitorFace(const kglFace *face, const char *message, int indent) {
  kpgMonitorPrint(kglModuleIndex, "%s", message);
  kglFaceDump(face, indent);
}

// The plane's boundary: every loop bounded by edges alone, and the first
// loop's edge curves as one closed point list.
bool boundaryOnlyEdges(const kglFace *face) {
  if (!face->loops) return false;
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) {
    if (!loop->coedges) return false;
    for (const kglCoedge *c = loop->coedges; c; c = c->next)
      if (c->primaryPSCurve) return false;
  }
  return true;
}

int boundaryPoints(const kglLoop *loop, double (**points)[3]) {
  kglCTess context{};
  context.close = 1;
  int count = -1;
  bool ok = true;
  for (const kglCoedge *c = loop->coedges; c && ok; c = c->next) {
    if (!c->edge || !c->edge->curve) continue;
    context.curve = c->edge->curve;
    ok = kglCTessCurve(&context, c->edgeSense) == 0;
  }
  if (ok) count = kglCTessGetPoints(&context, nullptr, nullptr, points);
  kglCTessFree(&context);
  return count;
}

void growBox(double box[6], const double other[6]) {
  for (int i = 0; i < 3; i++) {
    box[i] = std::min(box[i], other[i]);
    box[i + 3] = std::max(box[i + 3], other[i + 3]);
  }
}

void emptyBox(double box[6]) {
  for (int i = 0; i < 3; i++) {
    box[i] = KGL_NOT_SET;
    box[i + 3] = -KGL_NOT_SET;
  }
}

// Converts the parameter curve of a coedge on the NURBS surface; false when
// the conversion fails.
bool nurbsTrim(kglCoedge *coedge, bool primary) {
  kglCurve *curve = primary ? coedge->primaryPSCurve : coedge->secondaryPSCurve;
  if (!curve || curve->type == KGL_CURVE_DEGENERATE) return true;
  kglCurve *nurb = kglCurveToNurb(curve, nullptr);
  if (!nurb) return false;
  if (primary)
    kglCoedgeSetPrimaryCurve2(coedge, nurb);
  else
    kglCoedgeSetSecondaryCurve(coedge, nurb);
  return true;
}

// Gives the face a NURBS surface as its secondary, with its curves.
int secondaryNurbs(kglFace *face) {
  kglFaceClearSecondary(face);
  kglSurface *twin = kglSurfaceToNurb(face->surface);
  if (!twin) {
    if (ikglMonitor(KGL_MONITOR_FACE_FAILURE))
      monitorFace(face, "Failed to create nurbs form for face:\n", 4);
    return -1;
  }
  kglFaceSetSecondarySurface(face, twin);
  if (kglFaceMakeSecondaryCurves(face) != 0) {
    kglFaceClearSecondary(face);
    return -1;
  }
  return 0;
}

} // namespace

kglFace *kglFaceAlloc(void) {
  kglFace *face = ikglNew<kglFace>();
  face->defaultLoop = 1;
  return face;
}

void kglFaceAddLoop(kglFace *face, kglLoop *loop) {
  if (!acceptsLoop(face, loop)) return;
  if (loop->coedges) face->defaultLoop = 0;
  kglLoopUnlink(loop);
  ikglListAppend(face->loops, loop);
  loop->face = face;
}

void kglFaceUnlink(kglFace *face) { ikglUnlinkFrom(face, &kglFace::shell, &kglShell::faces); }

void kglFaceSetSurface(kglFace *face, kglSurface *surface) { setSurface(face->surface, surface); }

void kglFaceSetSecondarySurface(kglFace *face, kglSurface *surface) {
  setSurface(face->secondarySurface, surface);
}

void kglFaceSetMesh(kglFace *face, kotLodGroup *mesh) {
  if (face->mesh && face->mesh != mesh) kotLodGroupDelete(face->mesh);
  face->mesh = mesh;
}

void kglFaceSetFlag(kglFace *face, uint8_t value) {
  if (!face) return;
  face->flags |= 0x1;
  if (value == 1)
    face->flags |= 0x2;
  else
    face->flags &= ~0x2u;
}

int kglFaceSwapSurfaces(kglFace *face) {
  if (!face || !face->secondarySurface) return -1;
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    if (kglLoopSwapCurves(loop) == 0) continue;
    for (kglLoop *done = face->loops; done != loop; done = done->next) kglLoopSwapCurves(done);
    return -1;
  }
  std::swap(face->surface, face->secondarySurface);
  return 0;
}

kglFace *kglFaceCopy(kotGroup *meshGroup, const kglFace *face, const double *matrix) {
  kglFace *copy = kglFaceAlloc();
  copy->appearance = face->appearance;
  kpgAttributeListCopy(&copy->attributes, &face->attributes);
  if (face->surface) kglFaceSetSurface(copy, kglSurfaceCopy(face->surface, matrix));
  if (face->secondarySurface)
    kglFaceSetSecondarySurface(copy, kglSurfaceCopy(face->secondarySurface, matrix));
  copy->defaultLoop = face->defaultLoop;
  copy->edgesToWireframe = face->edgesToWireframe;
  copy->datumKind = face->datumKind;
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) {
    kglLoop *loopCopy = kglLoopCopy(meshGroup, loop, matrix);
    kglFaceAddLoop(copy, loopCopy);
    if (loopCopy->face != copy) kglLoopDestroy(loopCopy);
  }
  copy->mesh = ikglLodGroupCopy(meshGroup, face->mesh, matrix);
  return copy;
}

void kglFaceDestroy(kglFace *face) {
  kglFaceUnlink(face);
  while (face->loops) kglLoopDestroy(face->loops);
  kglFaceSetSurface(face, nullptr);
  kglFaceSetSecondarySurface(face, nullptr);
  kglFaceSetMesh(face, nullptr);
  kpgAttributeListClear(&face->attributes);
  ikglFree(face);
}

// ---------------------------------------------------------------------------
// The check before output
// ---------------------------------------------------------------------------

int kglFaceCheck(kglFace *face, const kglTessSettings *settings) {
  if (!face->surface) return -1;
  if (ikglMonitor(KGL_MONITOR_FACE_CHECK)) monitorFace(face, "Checking Face:\n", 2);
  if (planePending(face->surface) && kglFaceComputePlane(face) != 0)
    return kpgError(KGL_ERR_FACE_PLANE, 3, "Failed to calculate plane definition of face\n");
  return kglFacePrepareLoops(face, settings);
}

int kglFaceComputePlane(kglFace *face) {
  if (!face->surface || !boundaryOnlyEdges(face)) return -1;
  double(*points)[3] = nullptr;
  int count = boundaryPoints(face->loops, &points);
  int result = count >= 4 ? kglPlaneFromPoints(face->surface, count, points) : -1;
  std::free(points);
  return result;
}

int kglPlaneFromPoints(kglSurface *plane, int n, const double (*p)[3]) {
  if (!plane || plane->type != KGL_SURFACE_PLANE || !plane->data || n < 3) return -1;
  double x[3], sum[3] = {0, 0, 0};
  for (int c = 0; c < 3; c++) x[c] = p[1][c] - p[0][c];
  for (int i = 2; i <= n - 2; i++) {
    double chord[3], previous[3], fan[3];
    for (int c = 0; c < 3; c++) chord[c] = p[i][c] - p[0][c], previous[c] = p[i - 1][c] - p[0][c];
    if (kmdVectorDot(chord, chord) > kmdVectorDot(x, x)) ikglCopy3(x, chord);
    kmdVectorCross(fan, previous, chord);
    for (int c = 0; c < 3; c++) sum[c] += fan[c];
  }
  double xLength = kmdVectorLength(x), nLength = kmdVectorLength(sum);
  if (xLength == 0 || nLength / xLength < 1e-8) return -1;
  auto *frame = static_cast<kglPlaneData *>(plane->data);
  ikglCopy3(frame->origin, p[0]);
  ikglCopy3(frame->axisX, x);
  for (int c = 0; c < 3; c++) frame->normal[c] = sum[c] / nLength;
  kmdVectorCross(frame->axisY, frame->normal, x);
  ikglNormalise3(frame->axisY);
  ikglScale3(frame->axisY, xLength);
  plane->flags &= ~KGL_SURFACE_PLANE_PENDING;
  return 0;
}

int kglFaceSetSurfaceRangeFromLoops(kglFace *face) {
  kglSurface *surface = face->surface;
  if (face->defaultLoop == 1 || !surface || (surface->flags & KGL_SURFACE_RANGE_FROM_LOOPS))
    return 0;
  double box[6];
  emptyBox(box);
  forEachCoedge(face, [&](const kglLoop *loop, const kglCoedge *coedge) {
    if (loop->type == KGL_LOOP_INNER || !coedge->primaryPSCurve) return;
    double curveBox[6];
    emptyBox(curveBox);
    if (kglCurveAddBox(coedge->primaryPSCurve, 0x10, curveBox) == 0) growBox(box, curveBox);
  });
  if (box[0] > box[3])
    return kpgError(KGL_ERR_RANGE_FROM_LOOPS, 3, "Set surface PS range failed\n");
  double u[2] = {box[0], box[3]}, v[2] = {box[1], box[4]};
  kglSurfaceSetRange(surface, u, v);
  surface->flags |= KGL_SURFACE_RANGE_FROM_LOOPS;
  return 0;
}

// ---------------------------------------------------------------------------
// NURBS forms
// ---------------------------------------------------------------------------

int kglFaceCreateNurbsForm(kglFace *face) {
  if (!face || !face->surface) return -1;
  if (isNurb(face->surface) || isNurb(face->secondarySurface)) return 0;
  return secondaryNurbs(face);
}

int kglFaceCreateNurbsTrims(kglFace *face) {
  if (!face->surface) return -1;
  if (!isNurb(face->surface) && !isNurb(face->secondarySurface) && secondaryNurbs(face) != 0)
    return -1;
  bool primary = isNurb(face->surface);
  int result = 0;
  forEachCoedge(face, [&](kglLoop *, kglCoedge *coedge) {
    if (!nurbsTrim(coedge, primary)) result = -1;
  });
  return result;
}

int kglFaceMakeSecondaryCurves(kglFace *face) {
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    for (kglCoedge *c = loop->coedges; c; c = c->next) {
      if (c->secondaryPSCurve) return -1;
      if (!c->primaryPSCurve) continue;
      kglCurve *moved =
          kglSurfacePSCurveToPSCurve(face->surface, c->primaryPSCurve, face->secondarySurface);
      if (!moved) return -1;
      kglCoedgeSetSecondaryCurve(c, moved);
    }
  }
  return 0;
}

void kglFaceClearSecondary(kglFace *face) {
  if (!face) return;
  kglFaceSetSecondarySurface(face, nullptr);
  for (kglLoop *loop = face->loops; loop; loop = loop->next) kglLoopClearSecondaryCurves(loop);
}

// ---------------------------------------------------------------------------
// Tessellation
// ---------------------------------------------------------------------------

namespace {

// What stopped a tessellation that failed: a work bound (exhausted), which
// one (its error code, 0 for a curve's points bound) and the surface work
// done by then.
struct Stop {
  bool exhausted = false;
  int bound = 0;
  long long work = 0;
  bool onSurfaceWork() const { return exhausted && bound == KGL_ERR_GRID_WORK_BOUND; }
};

// One tessellation of the face under the settings: its LOD group, or null
// with the group gone and `stop` telling whether a work bound stopped it.
kotLodGroup *tessellateOnce(kotGroup *meshGroup, kglFace *face, unsigned options,
                            const kglTessSettings *settings, Stop *stop) {
  kotLodGroup *group = kotLodGroupCreate();
  kotGroupAddLodGroup(meshGroup, group);
  kotLod *lod = kotLodCreate();
  kotLodGroupAppendLod(group, lod);
  lod->nearValue = -1;
  kglGrid context{};
  context.face = face;
  context.group = meshGroup;
  context.lod = lod;
  context.appearance = face->appearance;
  context.settings = settings;
  kotObject *object = kglGridTessellateFace(&context, options);
  *stop = Stop{context.exhausted != 0, context.boundCode, context.surfaceWork};
  if (!object) {
    kotLodGroupDelete(group);
    return nullptr;
  }
  lod->nearValue = 0;
  ikglGridRelink(object);
  return group;
}

// The settings with every limit eased so that a face needs about 1/factor
// of the lattice squares: the chord height by the factor, edge lengths and
// angles by its square root (squares grow with the inverse of the one and
// the inverse square of the others).
kglTessSettings eased(const kglTessSettings &settings, double factor) {
  kglTessSettings s = settings;
  if (s.maxChordHeight > 0 && s.maxChordHeight < KGL_NOT_SET)
    kglTessSettingsSetMaxChordHeight(&s, s.maxChordHeight * factor);
  if (s.maxEdgeLength > 0) kglTessSettingsSetMaxEdgeLength(&s, s.maxEdgeLength * std::sqrt(factor));
  kglTessSettingsSetMaxEdgeAngle(&s, std::min(s.maxEdgeAngle * std::sqrt(factor), 1.5));
  return s;
}

// A face whose tessellation would pass a work bound is meshed at the
// finest eased settings the bound allows (within a factor of two), never
// dropped for it: eased four times over until it fits, then narrowed.
// Eight easings loosen the chord 65,536 times, far past any face asked a
// little too much of; a face still past the bounds then is hostile, and
// each further try would cost a whole bound's work again. A try stopped by
// the surface-work bound goes straight to the loosest easing: a genuine
// face of high degree fits there and is narrowed from it, while a net of
// garbage values, whose refinement splits every square to the deepest
// level at any chord height, is given up after that one further try.
kotLodGroup *tessellateWithinBounds(kotGroup *meshGroup, kglFace *face, unsigned options,
                                    const kglTessSettings &asked, Stop *stop) {
  constexpr int kEasings = 8;
  double failed = 1, fits = 0;
  kotLodGroup *group = nullptr;
  const double loosest = std::pow(4.0, kEasings);
  int narrowings = 2;
  for (int i = 0; i < kEasings && !group; i++) {
    bool jump = stop->onSurfaceWork();
    double factor = jump ? loosest : failed * 4;
    kglTessSettings s = eased(asked, factor);
    group = tessellateOnce(meshGroup, face, options, &s, stop);
    if (group) {
      fits = factor;
      if (jump) narrowings = kEasings / 2; // back from the far end
    } else if (stop->exhausted && factor < loosest) {
      failed = factor;
    } else {
      return nullptr; // it fails for another reason, or easing cannot help
    }
  }
  if (!group) return nullptr;
  for (int i = 0; i < narrowings && fits / failed > 2; i++) {
    double factor = std::sqrt(failed * fits);
    kglTessSettings s = eased(asked, factor);
    Stop finerStop;
    if (kotLodGroup *finer = tessellateOnce(meshGroup, face, options, &s, &finerStop)) {
      kotLodGroupDelete(group);
      group = finer;
      fits = factor;
    } else {
      failed = factor;
    }
  }
  const char *id = kpgAttributeListGetId(&face->attributes);
  double chord = eased(asked, fits).maxChordHeight;
  kpgWarning(1,
             "Face%s%s%s meshed at chord height %g: the work bounds allow it no finer (%g asked)\n",
             id ? " (id: " : "", id ? id : "", id ? ")" : "", chord, asked.maxChordHeight);
  return group;
}

} // namespace

kotLodGroup *kglFaceTessellate(kotGroup *meshGroup, kglFace *face, unsigned options,
                               const kglTessSettings *settings) {
  if (face->mesh) return face->mesh;
  if (!face->surface || !meshGroup) return nullptr;
  // Bounds reached are reported here, once, after the face has been eased
  // into them.
  kglTessSettings asked = settings ? *settings : kglTessSettingsCurrent();
  asked.quietBounds = 1;
  Stop stop;
  kotLodGroup *group = tessellateOnce(meshGroup, face, options, &asked, &stop);
  if (!group && stop.exhausted) {
    group = tessellateWithinBounds(meshGroup, face, options, asked, &stop);
    if (!group && !stop.onSurfaceWork()) { // once more as asked, to report the bound it passes
      asked.quietBounds = 0;
      group = tessellateOnce(meshGroup, face, options, &asked, &stop);
      stop = Stop{}; // that try reported itself
    }
  }
  // Past the surface-work bound even at the loosest easing another try
  // would cost the whole bound again: it is reported as the quiet try
  // reached it.
  if (!group && stop.onSurfaceWork())
    ikglGridReportBound(KGL_ERR_GRID_WORK_BOUND, kglGridSurfaceWorkUnits, stop.work);
  if (!group) {
    // The face is left without a mesh and the shape goes on without it.
    const char *id = kpgAttributeListGetId(&face->attributes);
    if (id)
      kpgWarning(1, "Face (id: %s) could not be tessellated - skipped\n", id);
    else
      kpgWarning(1, "Face could not be tessellated - skipped\n");
    return nullptr;
  }
  kglFaceSetMesh(face, group);
  return group;
}

// ---------------------------------------------------------------------------
// Scale and transform: the surfaces and the curves of the edges carry the done
// bits; parameter curves stay with the parameterisation
// ---------------------------------------------------------------------------

void kglFaceScale(kglFace *face, double factor, uint32_t doneBit) {
  if (face->surface) kglSurfaceScale(face->surface, factor, doneBit);
  if (face->secondarySurface) kglSurfaceScale(face->secondarySurface, factor, doneBit);
  for (kglLoop *loop = face->loops; loop; loop = loop->next) kglLoopScale(loop, factor, doneBit);
}

void kglFaceTransform(kglFace *face, const double matrix[16], uint32_t doneBit) {
  if (face->surface) kglSurfaceTransform(face->surface, matrix, doneBit);
  if (face->secondarySurface) kglSurfaceTransform(face->secondarySurface, matrix, doneBit);
  for (kglLoop *loop = face->loops; loop; loop = loop->next)
    kglLoopTransform(loop, matrix, doneBit);
}

void kglFaceTransformParamCurves(kglFace *face, const double matrix[16]) {
  forEachCoedge(face, [&](kglLoop *, kglCoedge *coedge) {
    kglCurveTransformParam(coedge->primaryPSCurve, matrix);
    kglCurveTransformParam(coedge->secondaryPSCurve, matrix);
  });
}
