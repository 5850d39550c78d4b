// Period shifts of parameter-space curves, reversal of a loop record, the
// cost of joining two coedge ends, and the continuity pass over a loop whose
// curves were all projected one by one from its 3-D edges.
#include <algorithm>
#include <utility>

#include "ikgl.h"
#include "knrb.h"

namespace {

// Starts and ends are counted in periods, so this is a ten-thousandth of a period. Where it meets
// a squared distance it is squared first.
constexpr double NEAR_VERTEX = 1e-4;
constexpr uint32_t POLE_MARKS = (uint32_t)KGL_CURVE_DEGENERATE_FLAG | KGL_PSCURVE_STARTS_AT_U_POLE |
                                KGL_PSCURVE_ENDS_AT_U_POLE | KGL_PSCURVE_STARTS_AT_V_POLE |
                                KGL_PSCURVE_ENDS_AT_V_POLE;
constexpr uint32_t PROJECTION_MARKS = 0x80 | 0x100 | 0x1000;
// The start and end marks of POLE_MARKS again, with KGL_PSCURVE_POLE in place of the degenerate
// flag.
constexpr uint32_t ANY_POLE = KGL_PSCURVE_POLE | (POLE_MARKS & ~KGL_CURVE_DEGENERATE_FLAG);

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

double uvDistanceSquared(const double a[2], const double b[2]) {
  double du = a[0] - b[0], dv = a[1] - b[1];
  return du * du + dv * dv;
}

// Moves the defining data of one curve; false for a type that cannot move.
bool shiftData(kglCurve *curve, int c, double offset) {
  switch (curve->type) {
    case KGL_CURVE_LINE:
    case KGL_CURVE_DEGENERATE:
      static_cast<kglLineData *>(curve->data)->point[c] += offset;
      return true;
    case KGL_CURVE_NURB: {
      auto *nurbs = static_cast<knrbCurve *>(curve->data);
      knrbControlPolygon *polygon = nurbs->polygon;
      for (int i = 0; i < polygon->count; i++) {
        double *p = polygon->points[i];
        // The coordinate is stored multiplied by the weight p[3], so it is divided out, moved and
        // multiplied back. With weight 2, p[c] = 6 and offset 1, the coordinate goes from 3 to 4
        // and p[c] becomes 8. Adding the offset directly would give 7, half the move.
        p[c] = (p[c] / p[3] + offset) * p[3];
      }
      // The cache was built from the old control points. Clearing the pointer keeps later code
      // from using or freeing it again.
      knrbCurveSampleCacheFree(nurbs->cache);
      nurbs->cache = nullptr;
      return true;
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST: {
      auto *list = static_cast<kglPointListData *>(curve->data);
      for (int i = 0; i < list->count; i++) list->points[i][c] += offset;
      return true;
    }
    default:
      // A composite lands here too. Nothing has been changed, so the caller can report the type.
      return false;
  }
}

bool oneOf(const kglCurve *curve) { return curve->type != KGL_CURVE_COMPOSITE; }

// True when both ends have the same U within NEAR_VERTEX, so the coedge gets from end to end in V
// alone. Such a curve could lie on either side of a U seam.
bool runsAlongU(const kglLoopInfo *info, int i) {
  return std::fabs(info->starts[i][0] - info->ends[i][0]) < NEAR_VERTEX;
}

bool runsAlongV(const kglLoopInfo *info, int i) {
  return std::fabs(info->starts[i][1] - info->ends[i][1]) < NEAR_VERTEX;
}

// The penalty of starting the walk at coedge c with successor n: the less a
// joint says about the period, the later it is used as the anchor.
double startPenalty(const kglSurface *s, const kglLoopInfo *info, int c, int n) {
  const kglCurve *cc = info->psCurves[c], *nc = info->psCurves[n];
  // The fixed returns rank above or level with the closed-surface penalties below, which stop at
  // 6. A pole on c is the worst start; a pole on its successor is not looked at here.
  if ((cc->flags & POLE_MARKS) || cc->type == KGL_CURVE_DEGENERATE) return 9;
  if (cc->flags & PROJECTION_MARKS) return 7;
  if (nc->flags & PROJECTION_MARKS) return 6;
  double penalty = 0;
  if (s->flags & KGL_SURFACE_U_CLOSED)
    penalty = (runsAlongU(info, c) ? 4 : 0) + (runsAlongU(info, n) ? 2 : 0);
  // The two directions are combined by maximum, not by sum. If c keeps its U on a U-closed surface
  // (4) and n keeps its V on a V-closed one (2), the result is 4.
  if (penalty < 6 && (s->flags & KGL_SURFACE_V_CLOSED)) {
    bool cv = runsAlongV(info, c), nv = runsAlongV(info, n);
    if (cv && nv)
      penalty = 6;
    else if (cv)
      penalty = std::max(penalty, 4.0);
    else if (nv)
      penalty = std::max(penalty, 2.0);
  }
  return penalty;
}

int chooseStart(const kglSurface *s, const kglLoopInfo *info) {
  int n = info->count, best = 0;
  double bestValue = KGL_NOT_SET;
  for (int c = 0; c < n; c++) {
    int next = (c + 1) % n;
    // A is the smallest squared gap when c is left by its end, B when it is left by its start.
    // Both consider either end of the successor, since no direction is settled yet.
    double A = std::min(uvDistanceSquared(info->ends[c], info->starts[next]),
                        uvDistanceSquared(info->ends[c], info->ends[next]));
    double B = std::min(uvDistanceSquared(info->starts[c], info->starts[next]),
                        uvDistanceSquared(info->starts[c], info->ends[next]));
    double penalty = startPenalty(s, info, c, next);
    // Gaps are squared periods, so a penalty can outweigh a joint that is a period off: a perfect
    // joint with penalty 4 loses to a gap of 1 with penalty 0. Adding the same penalty to both
    // leaves their order unchanged.
    A += penalty, B += penalty;
    if (A <= B) {
      // An equal A replaces the earlier best, while B must be strictly smaller.
      if (A > bestValue) continue;
      bestValue = A, best = c;
      if (A == 0) break;
    } else if (B < bestValue) {
      bestValue = B, best = c;
    }
  }
  return best;
}

// Reverses coedge i's curve with its stored ends and its edge sense.
void reverseCoedge(kglLoopInfo *info, int i) {
  // The curve, its stored ends and the edge sense must turn together, or later costs would be
  // measured from the wrong end. A coedge without an edge keeps its sense as it is.
  kglCurveReverse(info->psCurves[i]);
  for (int d = 0; d < 2; d++) std::swap(info->starts[i][d], info->ends[i][d]);
  kglCoedge *coedge = info->coedges[i];
  if (coedge->edge) coedge->edgeSense = coedge->edgeSense ? 0 : 1;
}

// The squared gap between the point from and coedge i, after the best reversal and period shift.
// The code tells which of these the gap assumes; nothing is moved here.
double cost(const kglFace *face, const kglLoopInfo *info, int i, const double from[2],
            int *code = nullptr) {
  double distance;
  int c = kglLoopInfoConnectCost(face, info->starts[i], info->ends[i], from, &distance);
  if (code) *code = c;
  return distance;
}

// The walk of the continuity pass.
struct Walk {
  // In the methods below g is the coedge already placed and l the one after it. A step reverses,
  // shifts or re-projects l so that it starts where g ends, and leaves g where it is.
  kglFace *face;
  kglLoopInfo *info;
  const kglSurface *s;
  int n;
  // Steps that called for a shift in U or V, added up over both rounds; recentre weighs them
  // against n.
  int uShifts = 0, vShifts = 0;

  int after(int i) const { return (i + 1) % n; }
  int before(int i) const { return (i + n - 1) % n; }
  bool closed(int d) const {
    return s->flags & (d == 0 ? KGL_SURFACE_U_CLOSED : KGL_SURFACE_V_CLOSED);
  }
  bool hasPoles() const {
    return s->flags & (KGL_SURFACE_U_START_POLE | KGL_SURFACE_U_END_POLE |
                       KGL_SURFACE_V_START_POLE | KGL_SURFACE_V_END_POLE);
  }
  uint32_t marks(int i) const { return ikglCurveRunningMarks(info->psCurves[i]); }

  // Returns whether the step shifted or re-projected l.
  bool step(int g, int l, bool lastRound) {
    uint32_t endsAtPole = KGL_PSCURVE_ENDS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_V_POLE;
    // Distances mean little at a pole, so a joint there is settled by marks and skips the cost
    // path below.
    if (hasPoles() && (marks(g) & endsAtPole) && (marks(l) & ANY_POLE)) return poleStep(g, l);
    int code;
    double distance = cost(face, info, l, info->ends[g], &code);
    bool projected = false;
    // The distance is squared, so 0.1 is a gap of about 0.32 of a period. A successful second
    // projection also replaces code, which the lines below then apply to the new curve.
    if (distance > 0.1 && (info->psCurves[l]->flags & KGL_PSCURVE_PROJECTED))
      projected = reproject(g, l, distance, code);
    // Reversal has to come before the shift, because shiftAligned takes starts[l] as the end that
    // meets g.
    if (code & 0x1) reverseCoedge(info, l);
    bool shifted = false;
    for (int d = 0; d < 2; d++) {
      if (!(code & (d == 0 ? 0x2 : 0x4))) continue;
      shiftAligned(g, l, d, lastRound);
      (d == 0 ? uShifts : vShifts)++;
      shifted = true;
    }
    return shifted || projected;
  }

  void shiftAligned(int g, int l, int d, bool lastRound) {
    // The offset from g's end to l's start is turned into a count of periods, and the sign is
    // changed so that l moves back towards g.
    int periods = -ikglWholePeriods(info->starts[l][d] - info->ends[g][d] + 0.5);
    double span = std::fabs(info->ends[l][d] - info->starts[l][d]);
    // A curve that spans one whole period meets g equally well from either end, so the joint with
    // the next coedge decides. If the squared gaps at both ends add up to more than 1, the
    // reversed curve is tried and taken when it brings the sum below 1.
    if (lastRound && std::fabs(1 - span) < NEAR_VERTEX && gapsAfter(g, l, d, periods, false) > 1) {
      int flipped = -ikglWholePeriods(info->ends[l][d] - info->ends[g][d] + 0.5);
      if (gapsAfter(g, l, d, flipped, true) < 1) {
        reverseCoedge(info, l);
        periods = flipped;
      }
    }
    if (periods != 0) kglLoopInfoShiftCoedge(info, l, d, periods);
  }

  // The squared gaps at both ends of l after a shift (and a reversal).
  double gapsAfter(int g, int l, int d, int periods, bool reversed) const {
    // Works on copies of the ends, so a trial changes nothing in the record.
    double s[2] = {info->starts[l][0], info->starts[l][1]};
    double e[2] = {info->ends[l][0], info->ends[l][1]};
    if (reversed) std::swap(s, e);
    s[d] += periods, e[d] += periods;
    return uvDistanceSquared(s, info->ends[g]) + uvDistanceSquared(e, info->starts[after(l)]);
  }

  // A second projection of l's edge curve, kept when the loop joins better
  // with it.
  bool reproject(int g, int l, double distance, int &code) {
    kglCoedge *coedge = info->coedges[l];
    kglCurve *edgeCurve = coedge->edge ? coedge->edge->curve : nullptr;
    if (!edgeCurve) return false;
    // The 3-D curve is turned for the projection when the coedge runs against its edge, and turned
    // back at once, before any return, so the edge keeps its own direction.
    if (coedge->edgeSense == 0) kglCurveReverse(edgeCurve);
    kglCurve *other = ikglSurfaceCurveToPSCurve(face->surface, edgeCurve, 1, info->settings);
    if (coedge->edgeSense == 0) kglCurveReverse(edgeCurve);
    if (!other) return false;
    double s[3], e[3];
    ikglCurveStart(other, s);
    ikglCurveEnd(other, e);
    // The new ends are brought to the same measure as the stored starts and ends, so both can be
    // compared with g's end.
    double start[2] = {ikglLoopInfoNormal(info, 0, s[0]), ikglLoopInfoNormal(info, 1, s[1])};
    double end[2] = {ikglLoopInfoNormal(info, 0, e[0]), ikglLoopInfoNormal(info, 1, e[1])};
    double newDistance;
    int newCode = kglLoopInfoConnectCost(face, start, end, info->ends[g], &newDistance);
    bool taken = false;
    if (newDistance < distance) {
      // Finds the next coedge whose curve was not projected, as a fixed target for the far end.
      // The search stops at l itself when every other curve is projected.
      int m = after(l);
      while (m != l && (info->psCurves[m]->flags & KGL_PSCURVE_PROJECTED)) m = after(m);
      // With the reversal bit set the curve will be turned, so its present start becomes the far
      // end.
      double newEnd[2] = {(newCode & 0x1) ? start[0] : end[0], (newCode & 0x1) ? start[1] : end[1]};
      double oldEnd[2] = {(code & 0x1) ? info->starts[l][0] : info->ends[l][0],
                          (code & 0x1) ? info->starts[l][1] : info->ends[l][1]};
      if (newDistance + cost(face, info, m, newEnd) < distance + cost(face, info, m, oldEnd)) {
        kglCurve *mine = info->psCurves[l];
        // The contents are exchanged, not the pointer, so psCurves[l] stays the same object. The
        // old data goes to other and is released with it below.
        std::swap(mine->data, other->data);
        std::swap(mine->type, other->type);
        std::swap(mine->t0, other->t0);
        std::swap(mine->t1, other->t1);
        // The reversed bit belongs to the data and changes sides with it; the other flags of both
        // curves stay in place.
        uint32_t reversedBit = other->flags & KGL_CURVE_REVERSED;
        other->flags = (other->flags & ~KGL_CURVE_REVERSED) | (mine->flags & KGL_CURVE_REVERSED);
        mine->flags = (mine->flags & ~KGL_CURVE_REVERSED) | reversedBit;
        for (int d = 0; d < 2; d++) info->starts[l][d] = start[d], info->ends[l][d] = end[d];
        code = newCode | 0x8;
        taken = true;
      }
    }
    kglCurveRelease(other);
    return taken;
  }

  // The joint of a coedge that leaves a pole: the marks decide, not the
  // distances, since every point of the pole is the same 3-D point.
  bool poleStep(int g, int l) {
    // A degenerate curve has no useful ends for the comparison, so the walk goes back to the last
    // real coedge. Stopping before l ends the search even if all the others are degenerate.
    while (info->psCurves[g]->flags & KGL_CURVE_DEGENERATE_FLAG) {
      int previous = before(g);
      if (previous == l) break;
      g = previous;
    }
    uint32_t lm = marks(l);
    bool uPole = lm & (KGL_PSCURVE_STARTS_AT_U_POLE | KGL_PSCURVE_ENDS_AT_U_POLE);
    uint32_t startMark = uPole ? KGL_PSCURVE_STARTS_AT_U_POLE : KGL_PSCURVE_STARTS_AT_V_POLE;
    // Relies on the end mark being the bit just above the start mark, for U and V poles alike.
    uint32_t endMark = startMark << 1;
    int along = uPole ? 1 : 0; // the coordinate that varies along the pole
    bool alongPole = (lm & startMark) && (lm & endMark);
    // g ends at the pole, so l must start there. If both ends of l lie on the pole, the one nearer
    // to g's end along the pole goes first.
    if (!(lm & startMark)) {
      reverseCoedge(info, l);
    } else if (alongPole && std::fabs(info->ends[l][along] - info->ends[g][along]) <
                                std::fabs(info->starts[l][along] - info->ends[g][along])) {
      reverseCoedge(info, l);
    }
    const double *ls = info->starts[l], *le = info->ends[l], *gs = info->starts[g],
                 *ge = info->ends[g];
    bool sameTwo = (uvDistanceSquared(ls, ge) < NEAR_VERTEX * NEAR_VERTEX &&
                    uvDistanceSquared(le, gs) < NEAR_VERTEX * NEAR_VERTEX) ||
                   (uvDistanceSquared(ls, gs) < NEAR_VERTEX * NEAR_VERTEX &&
                    uvDistanceSquared(le, ge) < NEAR_VERTEX * NEAR_VERTEX);
    // g and l join the same two points, like the two sides of a seam, and must lie one period
    // apart. If both ends at the joint are at 0.3, the offset is 0 and l moves to 1.3.
    if (sameTwo) {
      int d = uPole ? 1 : 0;
      if (!closed(d)) return false;
      double offset = ls[d] - ge[d];
      kglLoopInfoShiftCoedge(info, l, d, offset > 0 ? -1 : 1);
      (d == 0 ? uShifts : vShifts)++;
      return true;
    }
    int m = after(l);
    // The shift needs a guide: there is none when l stays on the pole or the next coedge touches a
    // pole as well.
    if (alongPole || (!closed(0) && !closed(1)) || (marks(m) & ANY_POLE)) return false;
    if (!closed(along)) return false;
    // The far end follows the coedge after l, whichever of its ends is nearer.
    double toStart = info->starts[m][along] - le[along], toEnd = info->ends[m][along] - le[along];
    // The end of m that is nearest to a whole number of periods away is the one l should meet.
    // With le at 0.02 and m from 0.98 to 0.5, the offsets are 0.96 and 0.48; 0.96 is only 0.04
    // from a whole period, so l moves up by one to 1.02.
    double offStart = std::fabs(toStart - roundHalfUp(toStart));
    double offEnd = std::fabs(toEnd - roundHalfUp(toEnd));
    double toward = offStart <= offEnd ? toStart : toEnd;
    if (std::fabs(toward) <= 0.9) return false;
    kglLoopInfoShiftCoedge(info, l, along, ikglWholePeriods(toward + 0.5));
    (along == 0 ? uShifts : vShifts)++;
    return true;
  }

  // Moves the whole loop by periods when most coedges had to move and the
  // loop's mean lies outside the first period.
  void recentre(int d, int shifts) {
    // At least half as many shifts as coedges are needed: with n = 5 two are too few and three are
    // enough.
    if (shifts * 2 < n) return;
    double sum = 0;
    for (int i = 0; i < n; i++) sum += info->starts[i][d] + info->ends[i][d];
    double mean = sum / (2.0 * n);
    if (mean < 0 || mean > 1) kglLoopInfoShiftLoop(info, d, -ikglWholePeriods(mean));
  }
};

} // namespace

void ikglLoopInfoShiftCurve(const kglLoopInfo *info, kglCurve *curve, int direction, int periods,
                            bool wholeLoop) {
  if (!curve || periods == 0) return;
  // Periods become surface parameters here: with U from 0 to 6, a shift of -2 periods moves the
  // curve by -12.
  double offset =
      periods * (direction == 0 ? info->uEnd - info->uStart : info->vEnd - info->vStart);
  int c = direction == 0 ? 0 : 1;
  if (curve->type == KGL_CURVE_COMPOSITE && curve->data) {
    auto *members = static_cast<kglPointListData *>(curve->data);
    for (int i = 0; i < members->count; i++) {
      kglCurve *member = members->curves[i];
      if (!member) continue;
      // Members move one by one, and a composite inside a composite is reported, not entered.
      // After an error the loop goes on with the remaining members.
      if (!oneOf(member) || !shiftData(member, c, offset))
        kpgError(KGL_ERR_SHIFT_PSCURVE, 1,
                 wholeLoop ? "Unexpected shift loop composite PS sub-curve type (%d)\n"
                           : "Unexpected shift coedge composite PS sub-curve type (%d)\n",
                 member->type);
    }
    return;
  }
  if (!curve->data || !shiftData(curve, c, offset))
    kpgError(KGL_ERR_SHIFT_PSCURVE, 1,
             wholeLoop ? "Unexpected shift loop PS curve type (%d)\n"
                       : "Unexpected shift coedge PS curve type (%d)\n",
             curve->type);
}

void kglLoopInfoShiftCoedge(kglLoopInfo *info, int i, int direction, int periods) {
  ikglLoopInfoShiftCurve(info, info->psCurves[i], direction, periods, false);
  // The stored ends count in periods, so they take the bare number while the curve moves by the
  // period's length. Direction is also the index and must be 0 or 1.
  info->starts[i][direction] += periods;
  info->ends[i][direction] += periods;
}

double kglLoopInfoShiftLoop(kglLoopInfo *info, int direction, int periods) {
  // Every coedge moves by the same amount, so the gaps between them stay as they were; the box
  // moves along and its new lower bound is returned.
  for (int i = info->count - 1; i >= 0; i--) {
    ikglLoopInfoShiftCurve(info, info->psCurves[i], direction, periods, true);
    info->starts[i][direction] += periods;
    info->ends[i][direction] += periods;
  }
  info->boxMin[direction] += periods;
  info->boxMax[direction] += periods;
  return info->boxMin[direction];
}

void kglLoopInfoReverse(kglLoopInfo *info) {
  kglLoopReverse(info->loop);
  int n = info->count;
  std::reverse(info->coedges, info->coedges + n);
  std::reverse(info->edgeCurves, info->edgeCurves + n);
  std::reverse(info->psCurves, info->psCurves + n);
  // Here the curves just change places in the array; their ends are exchanged first and then put
  // in the new order.
  for (int i = 0; i < n; i++)
    for (int d = 0; d < 2; d++) std::swap(info->starts[i][d], info->ends[i][d]);
  // Half the count is enough, since going on would swap the pairs back. An odd middle coedge stays
  // in place.
  for (int i = 0; i < n / 2; i++) {
    std::swap(info->starts[i], info->starts[n - 1 - i]);
    std::swap(info->ends[i], info->ends[n - 1 - i]);
  }
  for (int d = 0; d < 2; d++) {
    info->travel[d] = -info->travel[d];
    info->largestGap[d] = -info->largestGap[d];
  }
}

int kglLoopInfoConnectCost(const kglFace *face, const double start[2], const double end[2],
                           const double previousEnd[2], double *distance) {
  double du = start[0] - previousEnd[0], dv = start[1] - previousEnd[1];
  double du2 = end[0] - previousEnd[0], dv2 = end[1] - previousEnd[1];
  double ds = du * du + dv * dv, de = du2 * du2 + dv2 * dv2;
  double best = std::min(ds, de);
  // The code is a set of bits: 1 reverses the coedge, 2 shifts it in U, 4 in V. On a tie it keeps
  // its direction.
  int code = de < ds ? 1 : 0;
  uint32_t flags = face->surface ? face->surface->flags : 0;
  bool closedU = flags & KGL_SURFACE_U_CLOSED, closedV = flags & KGL_SURFACE_V_CLOSED;
  if (closedU || closedV) {
    // A shift must beat the unshifted gap clearly. For a U gap of 0.98, e is 0.9604 and the margin
    // 0.009604; one period leaves 0.0004, so code 2 wins. The margin stays fixed while best falls
    // with each accepted choice.
    double e = best, margin = e > 1 ? e - 0.5 : e > 0.01 ? e * 0.01 : e * 1e-4;
    auto consider = [&](double value, int alternative) {
      if (value < best && value < margin) best = value, code = alternative;
    };
    // The offsets within 0.1 of a whole period, from the start and the end.
    auto whole = [](double x, double &k) {
      // k may be 0. Taken alone it repeats an unshifted distance and cannot win; together with a V
      // shift it can give code 6, and shiftAligned then finds no periods to move in U.
      k = roundHalfUp(x);
      return std::fabs(x - k) < 0.1;
    };
    double k, m;
    if (closedU) {
      for (int fromEnd = 0; fromEnd < 2; fromEnd++) {
        double a = fromEnd ? du2 : du, b = fromEnd ? dv2 : dv;
        if (!whole(a, k)) continue;
        consider((a - k) * (a - k) + b * b, 2 + fromEnd);
        if (closedV && whole(b, m)) consider((b - m) * (b - m) + (a - k) * (a - k), 6 + fromEnd);
      }
    }
    if (closedV) {
      for (int fromEnd = 0; fromEnd < 2; fromEnd++) {
        double a = fromEnd ? du2 : du, b = fromEnd ? dv2 : dv;
        if (whole(b, m)) consider((b - m) * (b - m) + a * a, 4 + fromEnd);
      }
    }
  }
  if (distance) *distance = best;
  return code;
}

int kglLoopInfoMakeContinuous(kglFace *face, kglLoopInfo *info) {
  int n = info->count;
  if (n < 1 || !face->surface) return 0;
  Walk walk{face, info, face->surface, n};
  int b = chooseStart(walk.s, info), next = walk.after(b);
  if (n == 2) {
    // With two coedges both ends of b meet the other one, so the test asks which end of next lies
    // nearer to b's end.
    if (uvDistanceSquared(info->ends[b], info->starts[next]) >
        uvDistanceSquared(info->ends[b], info->ends[next]))
      reverseCoedge(info, b);
  } else if (cost(face, info, next, info->ends[b]) > cost(face, info, next, info->starts[b])) {
    // Otherwise b is turned when its start joins the next coedge more cheaply than its end.
    reverseCoedge(info, b);
  }
  int g = b;
  // The first n steps go once round and end on b itself. The second round stops at the first joint
  // that needs no change, and the limit ends a loop that never settles.
  for (int step = 0, limit = 2 * n; step < limit; step++) {
    int l = walk.after(g);
    // True from step n - 2 on: with n = 4 the limit is 8 and steps 2 to 7 qualify.
    bool lastRound = limit - step <= n + 2;
    bool changed = walk.step(g, l, lastRound);
    if (step >= n && !changed) break;
    g = l;
  }
  // Done after the walk, because moving the loop as a whole leaves the finished joints intact.
  walk.recentre(0, walk.uShifts);
  walk.recentre(1, walk.vShifts);
  return 0;
}
