// Seams of closed directions: choosing where a winding loop is cut, rotating
// and shifting a loop so it lies within one period from that seam (splitting
// the coedge that crosses it), and joining two winding loops into one along
// a seam edge used twice.
#include <algorithm>
#include <vector>

#include "ikgl.h"

namespace {

// Cuts loops that wind around a closed direction at a common parameter value and merges pairs of
// them into a single loop. Seam choice prefers existing vertices. The chosen coedge is then found
// by chooseCrossing, its neighbours are shifted to follow on from it, and the loop is split if
// needed and rotated to begin or end at the cut. Values in the records are normalised, so one
// period is 1, and the cutting steps expect travel towards higher values. A split or rotation
// leaves a record behind its loop, so after placing, the joining code reads the loop's own curves.
constexpr double SAME = 1e-5;

struct Interval {
  double lo, hi;
};

// The number of times a seam at s crosses the record: -1 when a coedge runs
// along it.
int crossings(const kglLoopInfo *r, int d, double s) {
  // A coedge end on the seam counts 1 and a pass through the interior 2, so one clean crossing
  // totals 2 either way: 0.2 to 0.7 at seam 0.5, or 0.2 to 0.5 followed by 0.5 to 0.9.
  int count = 0;
  for (int i = 0; i < r->count; i++) {
    double lo = std::min(r->starts[i][d], r->ends[i][d]);
    double hi = std::max(r->starts[i][d], r->ends[i][d]);
    // The coedge is moved by one period at most, towards the seam, before it is tested.
    if (s + SAME < lo)
      lo -= 1, hi -= 1;
    else if (s - SAME > hi)
      lo += 1, hi += 1;
    if (s < lo - SAME || s > hi + SAME) continue;
    bool atLo = std::fabs(s - lo) <= SAME, atHi = std::fabs(s - hi) <= SAME;
    if (atLo && atHi) return -1;
    count += atLo || atHi ? 1 : 2;
  }
  return count;
}

bool inExtent(const kglLoopInfo *r, int d, double s) {
  // The box may sit a period away from the seam value, so its neighbouring copies are tested too.
  for (int k = -1; k <= 1; k++)
    if (s >= r->boxMin[d] + k && s <= r->boxMax[d] + k) return true;
  return false;
}

// Removes [a, b] from every interval of the list.
void cut(std::vector<Interval> &list, double a, double b) {
  std::vector<Interval> out;
  for (const Interval &i : list) {
    // An interval that only touches the cut is kept whole. Otherwise up to two pieces remain: 0 to
    // 1 without 0.3 to 0.5 leaves 0 to 0.3 and 0.5 to 1.
    if (b <= i.lo || a >= i.hi) {
      out.push_back(i);
      continue;
    }
    if (a > i.lo) out.push_back({i.lo, a});
    if (b < i.hi) out.push_back({b, i.hi});
  }
  list.swap(out);
}

// The middle of the widest part of first's extent that no other record
// covers.
double freeMiddle(const kglLoopInfo *infos, const kglLoopInfo *first, int d) {
  std::vector<Interval> free{{first->boxMin[d], first->boxMax[d]}};
  double c = (first->boxMin[d] + first->boxMax[d]) / 2;
  for (const kglLoopInfo *r = infos; r; r = r->next) {
    if (r == first) continue;
    double rc = (r->boxMin[d] + r->boxMax[d]) / 2, move = 0;
    // Each other record is compared in the period copy whose centre is nearest to first's.
    if (std::fabs(rc + 1 - c) < std::fabs(rc - c))
      move = 1;
    else if (std::fabs(rc - 1 - c) < std::fabs(rc - c))
      move = -1;
    cut(free, r->boxMin[d] + move, r->boxMax[d] + move);
  }
  // Nothing is free when the others cover the whole extent; its lower bound then serves as the
  // seam.
  if (free.empty()) return first->boxMin[d];
  const Interval *widest = &free[0];
  for (const Interval &i : free)
    if (i.hi - i.lo > widest->hi - widest->lo) widest = &i;
  return (widest->lo + widest->hi) / 2;
}

// Which of the two records offers its vertices first: the one whose shared
// edges lead to the more telling partner.
bool secondFirst(const kglLoopInfo *first, const kglLoopInfo *second) {
  // second goes first only if it has a partner and first has none, or if first's partner is an
  // inner loop and second's is of another type.
  int firstType, secondType;
  if (!second || !kglLoopInfoFindPartner(second, &secondType)) return false;
  if (kglLoopInfoFindPartner(first, &firstType) &&
      (firstType != KGL_LOOP_INNER || firstType == secondType))
    return false;
  return true;
}

// The real (u, v, 0) of a normalised direction value and across value.
void realPoint(const kglLoopInfo *info, int d, double along, double across, double P[3]) {
  P[d] = ikglLoopInfoReal(info, d, along);
  P[1 - d] = ikglLoopInfoReal(info, 1 - d, across);
  P[2] = 0;
}

// The parameter of coedge i's curve where it meets x in the direction;
// false when no point of the curve could be had.
bool crossingParameter(const kglLoopInfo *info, int i, int d, double x, double across, double &t,
                       double Q[3]) {
  const kglCurve *curve = info->psCurves[i];
  double t0 = curve->t0, t1 = curve->t1;
  double s = info->starts[i][d], e = info->ends[i][d];
  // The first guess assumes the parameter runs evenly with the direction: t from 0 to 10 over 0.2
  // to 0.7 gives 20 per unit, so x = 0.3 starts at t = 2. A coedge with no extent keeps t0.
  double perUnit = e != s ? (t1 - t0) / (e - s) : 0;
  double seed = t0 + (x - s) * perUnit, P[3];
  realPoint(info, d, x, across, P);
  double found[3], tFound;
  if (kglCurveFindPoint(curve, &seed, P, &tFound, found) <= 0) {
    // The search failed: the linear estimate stands in, evaluated honestly.
    kpgWarning(1, "Seam crossing search failed; using the estimated parameter\n");
    t = seed;
    return kglCurveGetPoint(curve, t, Q) == 0;
  }
  t = tFound;
  for (int c = 0; c < 3; c++) Q[c] = found[c];
  // The search aims at a point whose across value is only a guess, so its result can miss x. Up to
  // four rounds correct the seed and take the across value from the last point found. t and Q keep
  // the best result, even if it still misses x by more than SAME.
  double bestError = std::fabs(ikglLoopInfoNormal(info, d, found[d]) - x);
  for (int round = 0; round < 4 && bestError > SAME; round++) {
    double error = ikglLoopInfoNormal(info, d, found[d]) - x;
    seed = tFound - error * perUnit;
    realPoint(info, d, x, ikglLoopInfoNormal(info, 1 - d, found[1 - d]), P);
    if (kglCurveFindPoint(curve, &seed, P, &tFound, found) <= 0) break;
    double e2 = std::fabs(ikglLoopInfoNormal(info, d, found[d]) - x);
    if (e2 < bestError) {
      bestError = e2, t = tFound;
      for (int c = 0; c < 3; c++) Q[c] = found[c];
    }
  }
  return true;
}

// The coedge (index) that crosses the seam, preferring the crossing nearest
// to the across value; shifts the loop continuous from it. The sign picks
// start (+1) or end (-1) at the seam.
int chooseCrossing(kglLoopInfo *info, int d, double x, double across, int sign) {
  // The nudge makes a coedge that starts exactly at the seam count for +1 and one that ends there
  // count for -1, but not the reverse.
  double g = x + sign * SAME;
  int chosen = -1, chosenK = 0, fallback = 0, fallbackK = 0;
  double bestDistance = 0, extreme = 0;
  for (int i = info->count - 1; i >= 0; i--) {
    double s = info->starts[i][d], e = info->ends[i][d];
    // k brings the start to at most one period below g, or the end to at most one period above it.
    // For seam 0.5 and sign +1, a coedge from 1.2 to 1.7 gets k = -1 and spans 0.2 to 0.7, which
    // crosses.
    int k = sign > 0 ? ikglWholePeriods(g - s) : -ikglWholePeriods(e - g);
    bool crossing = sign > 0 ? g < e + k : g > s + k;
    if (crossing) {
      double distance = std::fabs((info->starts[i][1 - d] + info->ends[i][1 - d]) / 2 - across);
      if (chosen < 0 || distance < bestDistance) chosen = i, chosenK = k, bestDistance = distance;
    } else if (chosen < 0) {
      // Used when the seam falls in a gap. For +1 the lowest moved start, raised one period, is
      // the first start after the seam; for -1 the highest moved end, lowered one period, is the
      // last end before it.
      double moved = sign > 0 ? k + s : k + e;
      if (i == info->count - 1 || (sign > 0 ? moved < extreme : moved > extreme))
        extreme = moved, fallback = i, fallbackK = k;
    }
  }
  if (chosen < 0) chosen = fallback, chosenK = fallbackK + sign;
  kglLoopInfoShiftCoedge(info, chosen, d, chosenK);
  int n = info->count;
  // Works outwards from the chosen coedge, since each shift is measured against a neighbour
  // already placed. Adding 0.5 before the floor rounds to the nearest period: a start at 0.1 after
  // an end at 1.1 moves by 1.
  for (int step = 1; step < n; step++) {
    if (sign > 0) {
      int j = (chosen + step) % n, previous = (j + n - 1) % n;
      kglLoopInfoShiftCoedge(info, j, d,
                             ikglWholePeriods(info->ends[previous][d] - info->starts[j][d] + 0.5));
    } else {
      int j = (chosen - step + n) % n, following = (j + 1) % n;
      kglLoopInfoShiftCoedge(info, j, d,
                             ikglWholePeriods(info->starts[following][d] - info->ends[j][d] + 0.5));
    }
  }
  return chosen;
}

kglCoedge *nextCoedge(const kglLoop *loop, kglCoedge *c) {
  return c->next ? c->next : loop->coedges;
}

kglCurve *lastCurve(const kglLoop *loop) {
  kglCoedge *c = loop->coedges;
  while (c && c->next) c = c->next;
  return c ? c->primaryPSCurve : nullptr;
}

} // namespace

int kglLoopInfoSeamIsClear(const kglLoopInfo *infos, const kglLoopInfo *first,
                           const kglLoopInfo *second, int direction, double seam) {
  for (const kglLoopInfo *r = infos; r; r = r->next) {
    if (r == first || r == second) {
      int count = crossings(r, direction, seam);
      // The loops being cut must meet the seam once, without a coedge along it or a fold back over
      // it; other loops must stay clear of it.
      if (count <= 0 || count > 2) return 0;
    } else if (inExtent(r, direction, seam)) {
      return 0;
    }
  }
  return 1;
}

// Returns 1 when the loop should end at the seam and 0 when it should start there. The given
// records' boxes are not refreshed here, so the caller must keep them current.
int kglLoopInfoChooseSeam(kglLoopInfo *infos, kglLoopInfo *first, kglLoopInfo *second,
                          int direction, double *seam) {
  int d = direction;
  for (kglLoopInfo *r = infos; r; r = r->next)
    if (r != first && r != second) kglLoopInfoRefreshBox(r);
  kglLoopInfo *order[2] = {first, second};
  if (secondFirst(first, second)) std::swap(order[0], order[1]);
  for (kglLoopInfo *r : order) {
    if (!r) continue;
    for (int i = r->count - 1; i >= 0; i--) {
      double x = r->starts[i][d];
      if (kglLoopInfoSeamIsClear(infos, first, second, d, x)) {
        *seam = x;
        return 0;
      }
      x = r->ends[i][d];
      // An end equal to the next coedge's start is the same value and is tested as that start.
      if (x != r->starts[(i + 1) % r->count][d] &&
          kglLoopInfoSeamIsClear(infos, first, second, d, x)) {
        *seam = x;
        return 1;
      }
    }
  }
  *seam = freeMiddle(infos, first, d);
  // No vertex fits, so a coedge will probably be split. This value is not checked with
  // kglLoopInfoSeamIsClear.
  return *seam > (first->boxMin[d] + first->boxMax[d]) / 2 ? 1 : 0;
}

int kglLoopInfoStartAtSeam(kglFace *face, kglLoopInfo *info, int direction, double seam,
                           double across) {
  int d = direction, i = chooseCrossing(info, d, seam, across, +1);
  kglCoedge *coedge = info->coedges[i], *start = coedge;
  double t, Q[3];
  if (info->starts[i][d] < seam - SAME && crossingParameter(info, i, d, seam, across, t, Q)) {
    const kglCurve *curve = info->psCurves[i];
    double a = 1e-5 * (curve->t1 - curve->t0);
    // A crossing within this margin of a curve end uses the existing vertex, which avoids
    // splitting off a sliver.
    if (curve->t1 - t <= a) {
      kglLoopInfoShiftCoedge(info, i, d, 1);
      start = nextCoedge(info->loop, coedge);
    } else if (t - curve->t0 > a) {
      kglFaceSplitCoedge(face, coedge, t, Q);
      // The part before the seam moves up one period to become the loop's tail. A coedge from 0.3
      // to 0.8 cut at 0.5 leaves 0.5 to 0.8 at the head and 1.3 to 1.5 at the end.
      kglLoopInfoShiftCoedge(info, i, d, 1);
      start = coedge->next;
    }
  }
  ikglLoopRotate(info->loop, start);
  return 0;
}

int kglLoopInfoEndAtSeam(kglFace *face, kglLoopInfo *info, int direction, double seam,
                         double across) {
  int d = direction, i = chooseCrossing(info, d, seam, across, -1);
  kglCoedge *coedge = info->coedges[i], *start = nextCoedge(info->loop, coedge);
  double t, Q[3];
  if (info->ends[i][d] > seam + SAME && crossingParameter(info, i, d, seam, across, t, Q)) {
    const kglCurve *curve = info->psCurves[i];
    double a = 1e-5 * (curve->t1 - curve->t0);
    if (t - curve->t0 <= a) {
      kglLoopInfoShiftCoedge(info, i, d, -1);
      start = coedge;
    } else if (curve->t1 - t > a) {
      kglFaceSplitCoedge(face, coedge, t, Q);
      start = coedge->next;
      // The part after the seam moves down one period to become the head, so with a cut at 0.5 the
      // loop runs from -0.5 to 0.5. It is shifted through its curve, as the record's index still
      // names the first part.
      ikglLoopInfoShiftCurve(info, start->primaryPSCurve, d, -1, false);
    }
  }
  ikglLoopRotate(info->loop, start);
  return 0;
}

int kglFaceJoinWindingLoops(kglFace *face, kglLoopInfo *infos, kglLoopInfo *first,
                            kglLoopInfo *second, int direction) {
  int d = direction, a = 1 - d;
  const kglSurface *s = face->surface;
  bool reversed = s->flags & KGL_SURFACE_REVERSED;
  // Orders the pair so that first has the lower V when winding in U, or the higher U when winding
  // in V. The final reversal depends on this order.
  bool secondLeads =
      d == 0 ? !(first->boxMin[1] < second->boxMin[1]) : !(first->boxMin[0] > second->boxMin[0]);
  if (secondLeads) std::swap(first, second);
  uint32_t acrossClosed = d == 0 ? KGL_SURFACE_V_CLOSED : KGL_SURFACE_U_CLOSED;
  bool onlyTwo = infos && infos->next && !infos->next->next;
  bool opposed = reversed ? first->travel[d] < 0 && second->travel[d] > 0
                          : first->travel[d] > 0 && second->travel[d] < 0;
  // These directions mean the face lies outside the band between the loops, across the other
  // closed direction. With loops at V 0.2 and 0.6, the first moves to 1.2 so that the band becomes
  // 0.6 to 1.2; the swap then restores the order.
  if ((s->flags & acrossClosed) && onlyTwo && opposed) {
    if (d == 1) {
      if (second->boxMin[0] > 0.5)
        kglLoopInfoShiftLoop(first, 0, -1);
      else
        kglLoopInfoShiftLoop(second, 0, 1);
    } else if (first->boxMin[1] > 0.5) {
      kglLoopInfoShiftLoop(second, 1, -1);
    } else {
      kglLoopInfoShiftLoop(first, 1, 1);
    }
    std::swap(first, second);
  }
  for (kglLoopInfo *r : {first, second})
    if (r->travel[d] < 0) kglLoopInfoReverse(r);
  double seam;
  int atEnd = kglLoopInfoChooseSeam(infos, first, second, d, &seam);
  // Each loop is cut at the crossing nearest the other loop's middle, which matters where it meets
  // the seam more than once.
  double firstAcross = (second->boxMin[a] + second->boxMax[a]) / 2;
  double secondAcross = (first->boxMin[a] + first->boxMax[a]) / 2;
  // Both loops use the same placement, so they cover the same period and their ends line up across
  // the band.
  auto place = atEnd == 1 ? kglLoopInfoEndAtSeam : kglLoopInfoStartAtSeam;
  place(face, first, d, seam, firstAcross);
  place(face, second, d, seam, secondAcross);
  kglLoop *one = first->loop, *two = second->loop;
  // Both loops ran upwards for the cut; turning one lets the merged loop go out along one side and
  // return along the other.
  kglLoopReverse(reversed ? two : one);

  double from[3], to[3];
  ikglCurveEnd(lastCurve(one), from);
  ikglCurveStart(two->coedges->primaryPSCurve, to);
  kglCoedge *across = ikglCoedgeOnLine(from, to, 0);
  kglEdge *seamEdge = kglFaceCreateCoedgeEdge(face, across, first->settings);
  kglLoopAddCoedge(one, across);
  while (two->coedges) kglLoopAddCoedge(one, two->coedges);
  // Read again because one has since taken over all of two's coedges, each unlinked from two as it
  // was added.
  ikglCurveEnd(lastCurve(one), from);
  ikglCurveStart(one->coedges->primaryPSCurve, to);
  kglCoedge *back = ikglCoedgeOnLine(from, to, 0);
  if (seamEdge) {
    // back lies one period from across and runs the other way, so it takes the same edge with
    // sense 0.
    kglCoedgeSetEdge(back, seamEdge);
    back->edgeSense = 0;
    back->prefer = 1;
  }
  kglLoopAddCoedge(one, back);
  // two is empty by now, so this only takes it off the face and frees it; the record's loop
  // pointer must not be used afterwards.
  kglLoopDestroy(two);
  return 0;
}
