// The loop preparation every face receives before it is checked, written
// and tessellated: records for its loops, whole loops moved by periods so
// they sit together, winding loops joined or closed over poles, the small
// gaps bridged, and the face's edges handed to its shell's wireframe when
// the face asks for it.
#include "ikgl.h"

namespace {

constexpr double SAME = 1e-5;

void freeAll(kglLoopInfo *infos) {
  while (infos) {
    kglLoopInfo *next = infos->next;
    kglLoopInfoFree(infos);
    infos = next;
  }
}

int countLoops(const kglFace *face) {
  int n = 0;
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) n++;
  return n;
}

// Records of every loop that can be described; a loop that cannot is
// reported and left out of this run.
kglLoopInfo *buildRecords(kglFace *face, const kglTessSettings *settings) {
  kglLoopInfo *head = nullptr, **tail = &head;
  for (kglLoop *loop = face->loops; loop; loop = loop->next) {
    kglLoopInfo *info;
    if (kglLoopInfoCreate(face, loop, &info, settings) != 0) {
      kpgError(KGL_ERR_LOOP_INFO, 1,
               "Failed to generate required loop edge information for face %x\n",
               (unsigned)(uintptr_t)face);
      kglFaceDump(face, 0);
      continue;
    }
    *tail = info;
    tail = &info->next;
  }
  return head;
}

double centre(const kglLoopInfo *info, int d) { return (info->boxMin[d] + info->boxMax[d]) / 2; }

// Moves the widest loop's centre into the first period and every other loop
// to the period nearest to it.
void alignPeriods(kglLoopInfo *infos, int d) {
  kglLoopInfo *widest = infos;
  for (kglLoopInfo *r = infos; r; r = r->next)
    if (r->boxMax[d] - r->boxMin[d] > widest->boxMax[d] - widest->boxMin[d]) widest = r;
  kglLoopInfoShiftLoop(widest, d, -ikglWholePeriods(centre(widest, d)));
  double reference = centre(widest, d);
  for (kglLoopInfo *r = infos; r; r = r->next) {
    double difference = centre(r, d) - reference;
    if (r != widest && std::fabs(difference) > 0.5)
      kglLoopInfoShiftLoop(r, d, -ikglWholePeriods(difference + 0.5));
  }
}

bool winds(const kglLoopInfo *r, int d) {
  return std::fabs(r->largestGap[d]) > 0.99 && std::fabs(r->largestGap[d] + r->travel[d]) < SAME;
}

// A winding loop: joined with a later winding loop, or closed over a pole.
// 0 when the face changed.
int closeWinding(kglFace *face, kglLoopInfo *infos, kglLoopInfo *r, int d) {
  for (kglLoopInfo *s = r->next; s; s = s->next)
    if (std::fabs(r->largestGap[d]) - std::fabs(s->largestGap[d]) < 0.01 &&
        std::fabs(s->largestGap[d] + s->travel[d]) < SAME)
      return kglFaceJoinWindingLoops(face, infos, r, s, d);
  if (std::fabs(r->largestGap[1 - d]) < SAME) return kglFaceCloseLoopAtPole(face, infos, r, d);
  return 1;
}

// A loop on a surface closed in U with both V sides collapsed that reaches
// one pole or both. 0 when the face changed.
int closeAtPoles(kglFace *face, kglLoopInfo *infos, kglLoopInfo *r) {
  const uint32_t both = KGL_SURFACE_U_CLOSED | KGL_SURFACE_V_START_POLE | KGL_SURFACE_V_END_POLE;
  const kglSurface *s = face->surface;
  if ((s->flags & both) != both || std::fabs(r->largestGap[0]) <= 0.01 ||
      std::fabs(r->largestGap[1]) >= SAME || std::fabs(r->largestGap[0] + r->travel[0]) >= SAME)
    return 1;
  bool reversed = s->flags & KGL_SURFACE_REVERSED;
  bool negative = r->largestGap[0] < 0;
  if (r->boxMin[1] > 0.01 && std::fabs(r->boxMax[1] - 1) < SAME)
    return negative != reversed ? kglFaceDetourLoopOverPoles(face, infos, r, 0) : 1;
  if (r->boxMax[1] < 0.99 && std::fabs(r->boxMin[1]) < SAME)
    return negative == reversed ? kglFaceDetourLoopOverPoles(face, infos, r, 0) : 1;
  if (r->boxMin[1] <= 0.01 && r->boxMax[1] >= 0.99)
    return kglFaceCloseLoopAtBothPoles(face, infos, r, 0);
  return 1;
}

// One pass over the records; true when an operation changed the face.
bool closeLoops(kglFace *face, kglLoopInfo *infos) {
  uint32_t flags = face->surface->flags;
  if (flags & KGL_SURFACE_U_CLOSED)
    for (kglLoopInfo *r = infos; r; r = r->next) {
      int result = winds(r, 0) ? closeWinding(face, infos, r, 0) : closeAtPoles(face, infos, r);
      if (result == 0) return true;
    }
  if (flags & KGL_SURFACE_V_CLOSED)
    for (kglLoopInfo *r = infos; r; r = r->next)
      if (winds(r, 1) && closeWinding(face, infos, r, 1) == 0) return true;
  return false;
}

void edgesToWireframe(kglFace *face) {
  if (!face->edgesToWireframe || !face->shell) return;
  kglShell *shell = face->shell;
  if (!shell->wireframes) kglShellAddWireframe(shell, kglWireframeAlloc());
  kglWireframeAddFaceEdges(shell->wireframes, face);
  face->edgesToWireframe = 0;
}

} // namespace

int kglFacePrepareLoops(kglFace *face, const kglTessSettings *settings) {
  if (!face->surface) return -1;
  // Every run that changes the face settles one winding loop or one pole, so
  // a sound face needs a few runs per loop. A face whose changes never end
  // (contradictory marks or curves) is reported and left as it stands.
  int limit = 4 * countLoops(face) + 8;
  for (int run = 0; run <= limit; run++) {
    if (!face->loops) kglFaceAddLoop(face, kglLoopAlloc());
    kglLoopInfo *infos = buildRecords(face, settings);
    if (!infos) return -1;
    for (int d = 0; d < 2; d++)
      if (face->surface->flags & (d == 0 ? KGL_SURFACE_U_CLOSED : KGL_SURFACE_V_CLOSED))
        alignPeriods(infos, d);
    if (closeLoops(face, infos)) {
      freeAll(infos);
      continue;
    }
    for (kglLoopInfo *r = infos; r; r = r->next) kglLoopInfoBridgeGaps(face, r);
    freeAll(infos);
    edgesToWireframe(face);
    return 0;
  }
  kpgError(KGL_ERR_LOOP_INFO, 1, "Loops of face %x did not settle after %d preparation runs\n",
           (unsigned)(uintptr_t)face, limit + 1);
  kglFaceDump(face, 0);
  return -1;
}

int ikglWholePeriods(double value) {
  const double periods = std::floor(value);
  return std::isfinite(periods) && std::fabs(periods) < 1e9 ? static_cast<int>(periods) : 0;
}
