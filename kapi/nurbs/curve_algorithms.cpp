// Curve-to-curve algorithms: knot refinement, extraction, degree elevation,
// joining, reversal and the iso-parameter curves of a surface. All of them
// work on the homogeneous points, so rational curves are handled exactly.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iknrb.h"
#include "kpg.h"

namespace {

constexpr int MAX = KNRB_MAX_ORDER;

typedef double Point[4];

// Each component is read before it is written, so out may be the same point as a or b; the callers
// rely on this to blend in place.
void blend(double out[4], double alpha, const double a[4], const double b[4]) {
  for (int c = 0; c < 4; c++) out[c] = alpha * a[c] + (1.0 - alpha) * b[c];
}

void copyPoint(double out[4], const double in[4]) { std::memcpy(out, in, sizeof(Point)); }

// Only allocates: callers fill in the knots and points and set the closure.
knrbCurve *curveWithCounts(int order, int knotCount, int pointCount, uint8_t rational) {
  return iknrbCurveNew(knrbKnotsNew(order, knotCount), knrbControlPolygonNew(pointCount), rational);
}

// Runs of exactly p + 1 equal knots at both ends, non-decreasing knots and
// no interior run longer than the degree: the knot vectors the Bezier
// decomposition of elevation is made for, and for which its output is sized.
bool elevatable(const knrbCurve *curve) {
  if (!iknrbCurveEvaluable(curve) || knrbKnotsCheck(curve->knots) != 0) return false;
  const double *t = curve->knots->knots;
  int p = curve->knots->order - 1, count = curve->knots->count;
  if (p < 1) return false;
  int i = 0;
  while (i < count) {
    int j = i;
    while (j + 1 < count && t[j + 1] == t[i]) j++;
    int length = j - i + 1;
    // The two end runs need exactly p + 1 knots, others at most p. For degree 2, 0 0 0 1 1 2 2 2
    // passes, while a third 1 is refused.
    bool end = i == 0 || j == count - 1;
    if (end ? length != p + 1 : length > p) return false;
    i = j + 1;
  }
  return true;
}

// Number of distinct interior knot values of a clamped vector.
int interiorRuns(const knrbKnots *knots) {
  const double *t = knots->knots;
  int p = knots->order - 1, m = knots->count - 1, runs = 0;
  // Starting at p + 1 compares the first interior knot with the last knot of the start run, so a
  // new value counts once however often it repeats. For degree 2, 0 0 0 1 1 2 2 2 gives 1.
  for (int i = p + 1; i < m - p; i++)
    if (t[i] != t[i - 1]) runs++;
  return runs;
}

// Single points of a polygon moved by the knot insertion.
struct PolygonOps {
  // P is the source polygon and is only read. Q is the refined one, in which copy and blend work
  // on points already placed.
  const Point *P;
  Point *Q;
  void take(int q, int i) { copyPoint(Q[q], P[i]); }
  void copy(int q, int from) { copyPoint(Q[q], Q[from]); }
  // The qualifier is needed because this member hides the free function of the same name.
  void blend(int q, double alpha, int from) { ::blend(Q[q], alpha, Q[q], Q[from]); }
};

} // namespace

// New knots must be in non-decreasing order and inside the valid range, for example 0 to 2 for
// order 3 and knots 0 0 0 1 2 2 2. The comparisons are negated so that a NaN is refused too.
bool iknrbInsertable(const knrbKnots *knots, int r, const double *X) {
  const double *t = knots->knots;
  double lo = t[knots->order - 1], hi = t[knots->count - knots->order];
  for (int j = 0; j < r; j++)
    if (!(X[j] >= lo && X[j] <= hi) || (j > 0 && !(X[j - 1] <= X[j]))) return false;
  return true;
}

// Lists the knots still needed to give lo and hi a multiplicity equal to the order. For order 3,
// knots 0 0 0 1 2 2 2 and the range 0.5 to 2, that is 0.5 three times and nothing for 2. out needs
// room for twice the order, and with lo below hi the list is sorted as iknrbInsertable demands.
int iknrbExtractInserts(const knrbKnots *knots, double lo, double hi, double *out) {
  const double *t = knots->knots;
  int o = knots->order, K = knots->count, multLo = 0, multHi = 0, r = 0;
  for (int i = 0; i < K && t[i] <= lo; i++)
    if (t[i] == lo) multLo++;
  for (int i = K - 1; i >= 0 && t[i] >= hi; i--)
    if (t[i] == hi) multHi++;
  for (int i = 0; i < o - multLo; i++) out[r++] = lo;
  for (int i = 0; i < o - multHi; i++) out[r++] = hi;
  return r;
}

// Finds the first knot equal to lo and the last equal to hi. Exact comparison works after a
// refinement because the inserted knots are the very same values. A value that does not occur
// leaves first at count or last at -1.
void iknrbExtractBounds(const knrbKnots *knots, double lo, double hi, int *first, int *last) {
  const double *U = knots->knots;
  int count = knots->count, f = 0, l = count - 1;
  while (f < count && U[f] != lo) f++;
  while (l >= 0 && U[l] != hi) l--;
  *first = f;
  *last = l;
}

knrbCurve *knrbCurveRefine(const knrbCurve *curve, int r, const double *X) {
  if (!iknrbCurveEvaluable(curve)) return nullptr;
  if (r <= 0) return knrbCurveCopy(curve);
  if (!iknrbInsertable(curve->knots, r, X)) return nullptr;
  const knrbKnots *knots = curve->knots;
  knrbCurve *result =
      curveWithCounts(knots->order, knots->count + r, curve->polygon->count + r, curve->rational);
  // Knot insertion does not change the shape, so the closure can be taken over instead of being
  // determined again.
  result->closure = curve->closure;
  PolygonOps ops{curve->polygon->points, result->polygon->points};
  iknrbRefine(knots, curve->polygon->count, r, X, result->knots->knots, ops);
  return result;
}

knrbCurve *knrbCurveExtract(const knrbCurve *curve, double a, double b) {
  if (!iknrbCurveEvaluable(curve)) return nullptr;
  const double *t = curve->knots->knots;
  int o = curve->knots->order, K = curve->knots->count;
  // Writing the test as !(a < b) refuses empty and reversed ranges as well as NaN bounds.
  if (!(a < b) || a < t[0] || a > t[K - 1] || b < t[0] || b > t[K - 1]) return nullptr;
  double insert[2 * MAX];
  int r = iknrbExtractInserts(curve->knots, a, b, insert);
  knrbCurve *result;
  if (r == 0) {
    result = knrbCurveCopy(curve);
  } else {
    result = knrbCurveRefine(curve, r, insert);
    if (!result) return nullptr; // a range beyond the valid one of an unclamped curve
    int f, l;
    iknrbExtractBounds(result->knots, a, b, &f, &l);
    // With order 3, knots 0 0 0 1 2 2 2 and the range 0.5 to 2, the refined vector is 0 0 0 0.5
    // 0.5 0.5 1 2 2 2. Then f = 3 and l = 9, which leaves 7 knots and 4 points.
    int knotCount = l - f + 1, pointCount = knotCount - o;
    if (pointCount < o) {
      knrbCurveFree(result);
      return nullptr;
    }
    double *U = result->knots->knots;
    // Basis function i starts at knot i, so knots and points shift by the same f. Source and
    // target can overlap, hence memmove; the arrays keep their allocated size and only the counts
    // shrink.
    std::memmove(U, U + f, sizeof(double) * knotCount);
    std::memmove(result->polygon->points, result->polygon->points + f, sizeof(Point) * pointCount);
    result->knots->count = knotCount;
    result->polygon->count = pointCount;
  }
  // A piece of a closed curve need not be closed, so the closure is determined from the extracted
  // points.
  knrbCurveSetClosure(result, KNRB_CLOSURE_TOLERANCE);
  return result;
}

namespace {

// Coefficients that raise a Bezier segment of degree p by t.
void elevationCoefficients(int p, int t, double (*bezalfs)[MAX]) {
  // Entry [i][j] is the weight of old point j in raised point i: C(p, j) * C(t, i - j) / C(p + t,
  // i). Raising a line by one degree gives 0.5 and 0.5 for the middle point. Entries outside the j
  // bounds are never set, so readers must use the same bounds.
  int ph = p + t, ph2 = ph / 2;
  bezalfs[0][0] = bezalfs[ph][p] = 1.0;
  for (int i = 1; i <= ph2; i++) {
    double inv = 1.0 / iknrbBinomial(ph, i);
    for (int j = std::max(0, i - t); j <= std::min(p, i); j++)
      bezalfs[i][j] = inv * iknrbBinomial(p, j) * iknrbBinomial(t, i - j);
  }
  // The weights are symmetric, so the upper half is mirrored from the rows already computed.
  for (int i = ph2 + 1; i <= ph - 1; i++)
    for (int j = std::max(0, i - t); j <= std::min(p, i); j++)
      bezalfs[i][j] = bezalfs[ph - i][p - j];
}

} // namespace

namespace {

// A run of equal end knots longer than the order carries control points whose
// basis functions vanish on the whole knot range. The copy without them is
// the same curve; null when there is nothing to drop.
knrbCurve *withoutIdleEnds(const knrbCurve *curve) {
  if (!iknrbCurveEvaluable(curve)) return nullptr;
  const double *t = curve->knots->knots;
  int o = curve->knots->order, K = curve->knots->count, first = 1, last = 1;
  while (first < K && t[first] == t[0]) first++;
  while (last < K && t[K - 1 - last] == t[K - 1]) last++;
  // Only the excess over the order is dropped: four equal start knots at order 3 give a lead of 1,
  // which removes one knot and one point.
  int lead = std::max(first - o, 0), tail = std::max(last - o, 0);
  int points = curve->polygon->count - lead - tail;
  if ((lead == 0 && tail == 0) || points < o) return nullptr;
  knrbCurve *copy = curveWithCounts(o, points + o, points, curve->rational);
  copy->closure = curve->closure;
  std::memcpy(copy->knots->knots, t + lead, sizeof(double) * (points + o));
  std::memcpy(copy->polygon->points, curve->polygon->points + lead, sizeof(Point) * points);
  return copy;
}

} // namespace

// Splits the curve into Bezier segments by knot insertion, raises each segment and removes the
// surplus knots again while writing the output. The result is a new curve; null means an
// unsuitable knot vector or an order below the current one or above MAX.
knrbCurve *knrbCurveElevate(const knrbCurve *curve, int order) {
  // The trimmed copy has no end run longer than the order, so the nested call goes straight on to
  // the elevation.
  if (knrbCurve *trimmed = withoutIdleEnds(curve)) {
    knrbCurve *result = knrbCurveElevate(trimmed, order);
    knrbCurveFree(trimmed);
    return result;
  }
  if (!elevatable(curve) || order < curve->knots->order || order > MAX) return nullptr;
  const double *U = curve->knots->knots;
  const Point *Pw = curve->polygon->points;
  int p = curve->knots->order - 1, n = curve->polygon->count - 1, m = n + p + 1;
  int t = order - curve->knots->order, ph = p + t;
  // Sized from the runs of the input for the elevated curve exactly: every
  // interior run and the end add t points.
  int points = curve->polygon->count + t * (interiorRuns(curve->knots) + 1);
  knrbCurve *result = curveWithCounts(order, points + order, points, curve->rational);
  result->closure = curve->closure;
  double *Uh = result->knots->knots;
  Point *Qw = result->polygon->points;

  double bezalfs[MAX][MAX], alfs[MAX];
  // bpts is the current Bezier segment, ebpts its raised form, and nextbpts the leading points of
  // the next segment, which arise while the current one is split off.
  Point bpts[MAX], ebpts[MAX], nextbpts[MAX];
  elevationCoefficients(p, t, bezalfs);
  // kind and cind are the next free slots for knots and points in the output, mh its last knot
  // index. a and b mark the knots at the two ends of the current segment.
  int mh = ph, kind = ph + 1, r = -1, a = p, b = p + 1, cind = 1;
  double ua = U[0];
  copyPoint(Qw[0], Pw[0]);
  for (int i = 0; i <= ph; i++) Uh[i] = ua;
  for (int i = 0; i <= p; i++) copyPoint(bpts[i], Pw[i]);
  while (b < m) {
    int i = b;
    while (b < m && U[b] == U[b + 1]) b++;
    int mul = b - i + 1;
    mh += mul + t;
    double ub = U[b];
    int oldr = r;
    // r is the number of insertions that bring ub up to multiplicity p. At the end run mul is p +
    // 1, so r is -1 and nothing is inserted.
    r = p - mul;
    // lbz and rbz limit the raised points that are stored. Those beyond them at a junction are
    // redundant once the inserted knots are gone. In the example with 6 points, the first segment
    // stores 1 to 2 and the second 1 to 3, besides the start point.
    int lbz = oldr > 0 ? (oldr + 2) / 2 : 1;
    int rbz = r > 0 ? ph - (r + 1) / 2 : ph;
    if (r > 0) {
      double numer = ub - ua;
      for (int k = p; k > mul; k--) alfs[k - mul - 1] = numer / (U[a + k] - ua);
      for (int j = 1; j <= r; j++) {
        int save = r - j, s = mul + j;
        // Running k downwards keeps bpts[k - 1] at its old value until it has been used.
        for (int k = p; k >= s; k--) blend(bpts[k], alfs[k - s], bpts[k], bpts[k - 1]);
        // After each insertion the last point also belongs to the next segment. For knots 0 0 0 1
        // 2 2 2 the ratio is 0.5, so this is the midpoint of points 1 and 2.
        copyPoint(nextbpts[save], bpts[p]);
      }
    }
    for (int e = lbz; e <= ph; e++) {
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      for (int j = std::max(0, e - t); j <= std::min(p, e); j++)
        for (int c = 0; c < 4; c++) sum[c] += bezalfs[e][j] * bpts[j][c];
      copyPoint(ebpts[e], sum);
    }
    // Removes the knot ua oldr - 1 times. Each pass works inwards from both sides, adjusting
    // points already written to Qw on the left and points of the new segment on the right, so it
    // must run before ebpts is stored.
    if (oldr > 1) {
      int first = kind - 2, last = kind;
      double den = ub - ua, bet = (ub - Uh[kind - 1]) / den;
      for (int tr = 1; tr < oldr; tr++) {
        int qi = first, j = last, kj = j - kind + 1;
        while (j - qi > tr) {
          if (qi < cind) {
            double alf = (ub - Uh[qi]) / (ua - Uh[qi]);
            blend(Qw[qi], alf, Qw[qi], Qw[qi - 1]);
          }
          if (j >= lbz) {
            double gam = j - tr <= kind - ph + oldr ? (ub - Uh[j - tr]) / den : bet;
            blend(ebpts[kj], gam, ebpts[kj], ebpts[kj + 1]);
          }
          qi++, j--, kj--;
        }
        first--, last++;
      }
    }
    // In the output ua has its old multiplicity plus t, which equals ph - oldr. The first segment
    // is skipped because its start knots were written before the loop.
    if (a != p)
      for (int k = 0; k < ph - oldr; k++) Uh[kind++] = ua;
    for (int j = lbz; j <= rbz; j++) copyPoint(Qw[cind++], ebpts[j]);
    if (b < m) {
      for (int j = 0; j < r; j++) copyPoint(bpts[j], nextbpts[j]);
      // The first r points of the next segment came from the insertion; the rest are still
      // original control points.
      for (int j = std::max(r, 0); j <= p; j++) copyPoint(bpts[j], Pw[b - p + j]);
      a = b, b++, ua = ub;
    } else {
      for (int k = 0; k <= ph; k++) Uh[kind + k] = ub;
    }
  }
  result->knots->count = mh + 1;
  result->polygon->count = mh - ph;
  return result;
}

// Chains the curves in the given order and rescales the knots to 0 to 1. They must meet end to
// start, since the first point of every later curve is left out in favour of the last point before
// it. The inputs stay unchanged, and null is returned if one cannot be evaluated or raised.
knrbCurve *knrbCurveJoin(int count, knrbCurve *const *curves) {
  if (count < 1) return nullptr;
  int top = 0;
  for (int k = 0; k < count; k++) {
    if (!iknrbCurveEvaluable(curves[k])) return nullptr;
    top = std::max(top, curves[k]->knots->order);
  }
  // Holds only the raised copies made here, so that they can be freed at the end without touching
  // the caller's curves.
  std::vector<knrbCurve *> raised(count, nullptr);
  std::vector<const knrbCurve *> use(count);
  bool ok = true;
  uint8_t rational = 0;
  int points = 1;
  for (int k = 0; k < count; k++) {
    use[k] = curves[k];
    if (curves[k]->knots->order < top) {
      raised[k] = knrbCurveElevate(curves[k], top);
      use[k] = raised[k];
      if (!raised[k]) {
        // The loop goes on instead of returning, so the copies made so far reach the common
        // cleanup below.
        ok = false;
        continue;
      }
    }
    if (use[k]->rational) rational = 1;
    points += use[k]->polygon->count - 1;
  }
  knrbCurve *result = nullptr;
  if (ok) {
    result = curveWithCounts(top, points + top, points, rational);
    Point *Q = result->polygon->points;
    double *U = result->knots->knots;
    int q = 0, u = 0;
    double L = 0.0;
    for (int k = 0; k < count; k++) {
      const knrbCurve *c = use[k];
      const double *t = c->knots->knots;
      int n = c->polygon->count, K = c->knots->count;
      double s = t[top - 1], e = t[n];
      for (int i = k == 0 ? 0 : 1; i < n; i++) copyPoint(Q[q++], c->polygon->points[i]);
      // Later curves skip their first top knots, and every curve leaves out its last one, so a
      // joint of clamped curves keeps top - 1 equal knots. Two lines with knots 0 0 1 1 give 0 0 1
      // 2 and, with the closing L, 0 0 1 2 2, which rescales to 0 0 0.5 1 1.
      for (int i = k == 0 ? 0 : top; i <= K - 2; i++) U[u++] = t[i] - s + L;
      // L is the parameter length so far, so each curve keeps its own share of the joined range.
      L += e - s;
    }
    U[u] = L;
    knrbKnotsRescale(result->knots, 0.0, 1.0);
    knrbCurveSetClosure(result, KNRB_CLOSURE_TOLERANCE);
  }
  for (knrbCurve *c : raised) knrbCurveFree(c);
  return result;
}

int knrbCurveReverse(knrbCurve *curve) {
  if (!curve || !curve->knots || !curve->knots->knots || !curve->polygon) return -1;
  double *t = curve->knots->knots;
  int o = curve->knots->order, K = curve->knots->count;
  // Mirroring about the middle of the valid range leaves that range in place. Knots 0 0 0 1 4 4 4
  // become 4 4 4 3 0 0 0, and the reversal that follows makes them ascending again: 0 0 0 3 4 4 4.
  double sum = t[o - 1] + t[K - o];
  for (int i = 0; i < K; i++) t[i] = sum - t[i];
  std::reverse(t, t + K);
  Point *P = curve->polygon->points;
  std::reverse(P, P + curve->polygon->count);
  return 0;
}

// ---------------------------------------------------------------------------
// Iso-parameter curves of a surface
// ---------------------------------------------------------------------------

namespace {

knrbCurve *isoCurve(const knrbSurface *surface, const knrbKnots *knots,
                    knrbControlPolygon *polygon) {
  // The knots are copied because the surface goes on using its own.
  knrbCurve *curve = iknrbCurveNew(knrbKnotsCopy(knots), polygon, surface->rational);
  knrbCurveSetClosure(curve, KNRB_CLOSURE_TOLERANCE);
  return curve;
}

// Points of the curve at a parameter of one direction: the basis of that
// direction blended across the net. alongU selects the U knots.
knrbCurve *isoCurveAt(const knrbSurface *surface, double value, bool alongU) {
  const knrbControlNet *net = surface->net;
  const knrbKnots *across = alongU ? surface->uKnots : surface->vKnots;
  const knrbKnots *along = alongU ? surface->vKnots : surface->uKnots;
  // Capped in the same way as in knrbKnotsBasis, so exactly the deg + 1 values written to N are
  // read.
  int deg = std::min(across->order, (int)MAX) - 1;
  int s = knrbKnotsFindSpan(across, value);
  double N[MAX];
  knrbKnotsBasis(across, value, s, N);
  int count = alongU ? net->vCount : net->uCount;
  knrbControlPolygon *polygon = knrbControlPolygonNew(count);
  for (int j = 0; j < count; j++) {
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k <= deg; k++) {
      // The first index of rows runs in U and the second in V. Only the deg + 1 points ending at
      // index s have an influence, and the sum stays homogeneous, with no division by the weight.
      const double *q = alongU ? net->rows[s - deg + k][j] : net->rows[j][s - deg + k];
      for (int c = 0; c < 4; c++) sum[c] += N[k] * q[c];
    }
    copyPoint(polygon->points[j], sum);
  }
  return isoCurve(surface, along, polygon);
}

} // namespace

// Uses the first row of the net as it is, without evaluating a basis. It lies on the surface edge
// when the U knots are clamped at their start; the V knots then describe the curve.
knrbCurve *knrbSurfaceIsoCurveUStart(const knrbSurface *surface) {
  return isoCurve(surface, surface->vKnots, knrbControlNetGetRow(surface->net, 0));
}

knrbCurve *knrbSurfaceIsoCurveUEnd(const knrbSurface *surface) {
  return isoCurve(surface, surface->vKnots,
                  knrbControlNetGetRow(surface->net, surface->net->uCount - 1));
}

// A column holds the points of constant V index, so this curve runs in U and takes the U knots.
knrbCurve *knrbSurfaceIsoCurveVStart(const knrbSurface *surface) {
  return isoCurve(surface, surface->uKnots, knrbControlNetGetColumn(surface->net, 0));
}

knrbCurve *knrbSurfaceIsoCurveVEnd(const knrbSurface *surface) {
  return isoCurve(surface, surface->uKnots,
                  knrbControlNetGetColumn(surface->net, surface->net->vCount - 1));
}

// Fixes u, so the resulting curve is parametrized by v.
knrbCurve *knrbSurfaceIsoCurveU(const knrbSurface *surface, double u) {
  return isoCurveAt(surface, u, true);
}

knrbCurve *knrbSurfaceIsoCurveV(const knrbSurface *surface, double v) {
  return isoCurveAt(surface, v, false);
}
