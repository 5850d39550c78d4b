// Poles: closing a loop that winds once around a closed direction over the
// pole on its side, closing a loop that touches both poles of a surface
// closed in U, and detouring a loop that touches one pole over the other.
#include <utility>

#include "ikgl.h"

namespace {

// Adds straight parameter lines to a loop so that it reaches a collapsed side of its surface and
// encloses an area there. Loop records hold normalised values, where one period is 1, while the
// new lines are built from real surface parameters. Closing at one pole relies on the seam
// functions to cut and rotate the loop first; the other two operations insert lines between
// coedges of the record as it stands. A return of -1 means no loop was changed. After 0 the
// records no longer match the face, and the preparation run frees and rebuilds them.
constexpr double SAME = 1e-5;
constexpr double PI = 3.141592653589793;

// Adding count - 1 before the remainder avoids a negative index: coedge 0 of 4 gives 3. The record
// must hold at least one coedge.
int before(const kglLoopInfo *info, int i) { return (i + info->count - 1) % info->count; }

// The collapsed sides of a surface of revolution, found from where its
// profile meets the axis; true when a side was found and marked.
bool markRevolvePoles(kglSurface *s) {
  auto *r = static_cast<const kglRevolveData *>(s->data);
  if (!r || !r->curve) return false;
  bool marked = false;
  for (int end = 1; end >= 0; end--) {
    double P[3];
    if (kglCurveGetPoint(r->curve, s->rangeV[end], P) != 0) continue;
    double d[3] = {P[0] - r->point[0], P[1] - r->point[1], P[2] - r->point[2]}, c[3];
    kmdVectorCross(c, d, r->axis);
    // The cross product's length is the distance to the axis times the axis length, so with a unit
    // axis this compares squared distances and needs no root.
    if (kmdVectorDot(c, c) > kglToleranceSquared) continue;
    // The mark stays on the surface, so poleValue finds it on its second attempt and later calls
    // skip the search.
    s->flags |= end ? KGL_SURFACE_V_END_POLE : KGL_SURFACE_V_START_POLE;
    marked = true;
  }
  return marked;
}

// The V angle where a spindle torus's tube meets the axis, on the side of
// the loop's across centre e.
double torusPole(double c, double e) {
  double f = std::acos(c);
  if ((std::fabs(e) < PI / 2) != (c > 0)) f = PI - f;
  if (e < 0) {
    f = -f;
    double other = -2 * PI - f;
    return std::fabs(other - e) < std::fabs(f - e) ? other : f;
  }
  double other = 2 * PI - f;
  return std::fabs(other - e) < std::fabs(f - e) ? other : f;
}

// The real value across the direction at which the loop's pole lies; false
// when the surface has no pole there.
bool poleValue(kglSurface *s, const kglLoopInfo *info, int d, double &P) {
  uint32_t f = s->flags;
  bool reversed = f & KGL_SURFACE_REVERSED;
  if (d == 1) {
    bool start = f & KGL_SURFACE_U_START_POLE, end = f & KGL_SURFACE_U_END_POLE;
    if (!start && !end) return false;
    // When both U sides are collapsed, a negative gap picks uStart and any other gap uEnd; a
    // single collapsed side is taken whatever the gap.
    P = end && !(start && info->largestGap[1] < 0) ? info->uEnd : info->uStart;
    return true;
  }
  // The second attempt serves surfaces of revolution, whose flags markRevolvePoles may set during
  // the first; that is why the flags are read again.
  for (int attempt = 0; attempt < 2; attempt++) {
    f = s->flags;
    bool start = f & KGL_SURFACE_V_START_POLE, end = f & KGL_SURFACE_V_END_POLE;
    if (start || end) {
      // With both poles on an unreversed surface, a gap of 1 gives vEnd and a gap of -1 gives
      // vStart. The reversed flag swaps these answers.
      P = end && (!start || reversed == (info->largestGap[0] < 0)) ? info->vEnd : info->vStart;
      return true;
    }
    bool natural = f & KGL_SURFACE_V_NATURAL;
    if (s->type == KGL_SURFACE_CONE && natural && s->data) {
      P = static_cast<const kglConeData *>(s->data)->apexV;
      return true;
    }
    if (s->type == KGL_SURFACE_TORUS && natural && s->data) {
      double c = static_cast<const kglTorusData *>(s->data)->spindleCos;
      // torusPole takes the arc cosine of this value, which does not exist above 1.
      if (c > 1) return false;
      P = torusPole(c, ikglLoopInfoReal(info, 1, (info->boxMin[1] + info->boxMax[1]) / 2));
      return true;
    }
    if (s->type != KGL_SURFACE_REVOLVE || !markRevolvePoles(s)) return false;
  }
  return false;
}

void withAcross(const double in[3], int a, double value, double out[2]) {
  out[0] = in[0], out[1] = in[1];
  out[a] = value;
}

kglCoedge *lastCoedge(const kglLoop *loop) {
  kglCoedge *c = loop->coedges;
  while (c && c->next) c = c->next;
  return c;
}

void shareEdge(kglCoedge *coedge, kglEdge *edge) {
  // The edge was made for a coedge drawn the opposite way one period off, hence sense 0 here.
  kglCoedgeSetEdge(coedge, edge);
  coedge->edgeSense = 0;
  coedge->prefer = 1;
}

// Shifts the coedges from `from` to `to` (both included, in loop order).
void shiftRun(kglLoopInfo *info, int from, int to, int periods) {
  // The index wraps past the last coedge, and the stop test follows the shift, so equal bounds
  // still move one coedge.
  for (int j = from;; j = (j + 1) % info->count) {
    kglLoopInfoShiftCoedge(info, j, 0, periods);
    if (j == to) break;
  }
}

// A pole line from the end of coedge `after` to the start of `next`, put
// between them.
void poleBridge(kglLoopInfo *info, int after, int next) {
  double from[3], to[3];
  ikglCurveEnd(info->psCurves[after], from);
  ikglCurveStart(info->psCurves[next], to);
  uint32_t along = KGL_PSCURVE_POLE | KGL_PSCURVE_STARTS_AT_V_POLE | KGL_PSCURVE_ENDS_AT_V_POLE;
  ikglLoopInsertAfter(info->loop, info->coedges[after], ikglCoedgeOnLine(from, to, along));
}

} // namespace

// Cuts the loop at a seam, then appends up to three lines: from its end to the pole, along the
// pole, and back to its start.
int kglFaceCloseLoopAtPole(kglFace *face, kglLoopInfo *infos, kglLoopInfo *info, int direction) {
  kglSurface *s = face->surface;
  int d = direction, a = 1 - d, n = info->count;
  double P;
  if (!poleValue(s, info, d, P)) return -1;
  double p = ikglLoopInfoNormal(info, a, P);
  // A loop that already starts and ends on the pole is refused, so it is not closed again on the
  // next run.
  if (std::fabs(info->starts[0][a] - p) < SAME && std::fabs(info->ends[n - 1][a] - p) < SAME)
    return -1;
  // The seam functions expect travel towards higher values; the final orientation is set after the
  // cut.
  if (info->travel[d] < 0) kglLoopInfoReverse(info);
  int found = -1;
  double seam = 0;
  // A coedge end already on the pole is preferred as the cut, since that spares a new seam through
  // the face.
  for (int i = n - 1; i >= 0 && found < 0; i--) {
    if (std::fabs(info->starts[i][a] - p) < SAME)
      found = i, seam = info->starts[i][d];
    else if (std::fabs(info->ends[i][a] - p) < SAME)
      found = i, seam = info->ends[i][d];
  }
  int atEnd = found >= 0 ? found != 0 : kglLoopInfoChooseSeam(infos, info, nullptr, d, &seam);
  if (atEnd)
    kglLoopInfoEndAtSeam(face, info, d, seam, p);
  else
    kglLoopInfoStartAtSeam(face, info, d, seam, p);
  // Travel is positive here. On an unreversed surface a loop at V 0.4 below a pole at 1 is
  // reversed, so it runs towards lower U; the reversed flag inverts the choice.
  double c = (info->boxMin[a] + info->boxMax[a]) / 2;
  bool onPoleSide = d == 0 ? c <= p : c >= p;
  if (onPoleSide != ((s->flags & KGL_SURFACE_REVERSED) != 0)) kglLoopReverse(info->loop);

  kglLoop *loop = info->loop;
  double S[3], E[3], S2[2], E2[2], S1[2] = {0, 0}, E1[2] = {0, 0};
  // Both ends must be read before anything is appended, because the new lines change which coedge
  // is last.
  ikglCurveStart(loop->coedges->primaryPSCurve, S);
  ikglCurveEnd(lastCoedge(loop)->primaryPSCurve, E);
  withAcross(E, a, P, E2);
  withAcross(S, a, P, S2);
  withAcross(E, a, E[a], E1);
  withAcross(S, a, S[a], S1);
  uint32_t endsAt = d == 0 ? KGL_PSCURVE_ENDS_AT_V_POLE : KGL_PSCURVE_ENDS_AT_U_POLE;
  kglEdge *edge = nullptr;
  bool down = std::fabs(ikglLoopInfoNormal(info, a, E[a]) - p) > SAME;
  if (down) {
    kglCoedge *coedge = ikglCoedgeOnLine(E1, E2, endsAt);
    kglLoopAddCoedge(loop, coedge);
    edge = kglFaceCreateCoedgeEdge(face, coedge, info->settings);
  }
  // The starts-at flag is taken as the bit just below the ends-at flag, so the two must stay
  // adjacent if the flags are renumbered.
  kglLoopAddCoedge(loop, ikglCoedgeOnLine(E2, S2, KGL_PSCURVE_POLE | endsAt | (endsAt >> 1)));
  if (std::fabs(ikglLoopInfoNormal(info, a, S[a]) - p) > SAME) {
    kglCoedge *coedge = ikglCoedgeOnLine(S2, S1, endsAt >> 1);
    kglLoopAddCoedge(loop, coedge);
    // The lines to and from the pole lie one period apart and are the same curve in space, so they
    // share one edge. The second makes its own only if the first was not needed.
    if (edge)
      shareEdge(coedge, edge);
    else if (!down)
      kglFaceCreateCoedgeEdge(face, coedge, info->settings);
  }
  return 0;
}

int kglFaceCloseLoopAtBothPoles(kglFace *face, kglLoopInfo *infos, kglLoopInfo *info,
                                int direction) {
  (void)infos, (void)direction;
  // c and b are the coedges leaving the pole at V 0 and at V 1. A second departure from the same
  // pole would make the split into two runs ambiguous, so it is refused.
  int c = -1, b = -1;
  for (int i = 0; i < info->count; i++) {
    if (std::fabs(info->starts[i][1]) < SAME) {
      if (c >= 0) return -1;
      c = i;
    }
    if (std::fabs(info->starts[i][1] - 1) < SAME) {
      if (b >= 0) return -1;
      b = i;
    }
  }
  if (c < 0 || b < 0) return -1;
  int pc = before(info, c), pb = before(info, b);
  if (std::fabs(info->ends[pc][1]) >= SAME || std::fabs(info->ends[pb][1] - 1) >= SAME) return -1;
  // The jumps in U at each pole. m is the sum of the two U values beside the largest one, so m > 1
  // means its middle lies beyond 0.5.
  double G0 = info->starts[c][0] - info->ends[pc][0], G1 = info->starts[b][0] - info->ends[pb][0];
  double m;
  if (std::fabs(G0 - info->largestGap[0]) < SAME)
    m = info->starts[c][0] + info->ends[pc][0];
  else if (std::fabs(G1 - info->largestGap[0]) < SAME)
    m = info->starts[b][0] + info->ends[pb][0];
  else
    return -1;
  bool reversed = face->surface->flags & KGL_SURFACE_REVERSED;
  // Either unreversed shift lowers the jump at c by one period and raises the one at b: 0.7 at c
  // becomes -0.3. The reversed shifts do the opposite. m only decides which run moves.
  if ((G0 > -SAME && G1 < SAME) != reversed) {
    if (!reversed) {
      if (m > 1)
        shiftRun(info, c, pb, -1);
      else
        shiftRun(info, b, pc, 1);
    } else if (m > 1) {
      shiftRun(info, b, pc, -1);
    } else {
      shiftRun(info, c, pb, 1);
    }
  }
  if (std::fabs(G0) > SAME) poleBridge(info, pc, c);
  if (std::fabs(G1) > SAME) poleBridge(info, pb, b);
  return 0;
}

int kglFaceDetourLoopOverPoles(kglFace *face, kglLoopInfo *infos, kglLoopInfo *info,
                               int direction) {
  (void)infos, (void)direction;
  // Picks the V side nearer to the loop: a box from 0 to 0.6 gives the side at 0, one from 0.4 to
  // 1 the side at 1.
  bool atZero = info->boxMin[1] < 1 - info->boxMax[1];
  double w = atZero ? info->boxMin[1] : info->boxMax[1];
  int e = -1, f = -1;
  for (int i = info->count - 1; i >= 0 && e < 0; i--) {
    int j = before(info, i);
    if (std::fabs(info->starts[i][1] - w) < SAME && std::fabs(info->ends[j][1] - w) < SAME &&
        std::fabs(info->starts[i][0] - info->ends[j][0] - info->largestGap[0]) < SAME)
      e = i, f = j;
  }
  if (e < 0) return -1;
  double period = info->uEnd - info->uStart;
  // The detour's two crossings sit half a period either side of the jump's middle. A jump from 0.2
  // to 0.8 puts them at normalised 0 and 1; a negative jump visits them in the other order.
  double D = info->uStart + ((info->starts[e][0] + info->ends[f][0]) / 2 - 0.5) * period;
  double E = D + period;
  if (info->largestGap[0] < 0) std::swap(D, E);
  double fEnd[3], eStart[3];
  ikglCurveEnd(info->psCurves[f], fEnd);
  ikglCurveStart(info->psCurves[e], eStart);
  double Vt = fEnd[1], Vo = atZero ? info->vEnd : info->vStart;
  // Path: along the touched pole to D, over to the other pole, one period along it, back over at
  // E, then along the touched pole to the next coedge. Odd-numbered lines are the crossings and
  // carry no pole flags.
  const double points[6][2] = {{fEnd[0], fEnd[1]},    {D, Vt}, {D, Vo}, {E, Vo}, {E, Vt},
                               {eStart[0], eStart[1]}};
  uint32_t along = KGL_PSCURVE_POLE | KGL_PSCURVE_STARTS_AT_V_POLE | KGL_PSCURVE_ENDS_AT_V_POLE;
  kglCoedge *after = info->coedges[f], *made[5];
  for (int k = 0; k < 5; k++) {
    made[k] = ikglCoedgeOnLine(points[k], points[k + 1], k % 2 == 0 ? along : 0);
    ikglLoopInsertAfter(info->loop, after, made[k]);
    after = made[k];
  }
  // Both crossings are the same curve in space, one period apart, so they use one edge in opposite
  // directions.
  if (kglEdge *edge = kglFaceCreateCoedgeEdge(face, made[1], info->settings))
    shareEdge(made[3], edge);
  return 0;
}
