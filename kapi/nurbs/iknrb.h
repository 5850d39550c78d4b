// Internal helpers shared by the sources of the NURBS library.
#pragma once

#include "kmd.h"
#include "knrb.h"

// The span search, the basis and the validity tests sit in every evaluation;
// left to itself the compiler calls them out of line.
#if defined(__GNUC__)
#define IKNRB_INLINE inline __attribute__((always_inline))
#else
#define IKNRB_INLINE inline
#endif

// Order and counts that let the basis routines run inside their fixed
// arrays: order 1..KNRB_MAX_ORDER, at least order control points and exactly
// points + order knots.
IKNRB_INLINE bool iknrbCountsValid(int order, int knotCount, int pointCount) {
  // Summed wide: a count near the int limit from a damaged file must not wrap.
  return order >= 1 && order <= KNRB_MAX_ORDER && pointCount >= order &&
         (long long)knotCount == (long long)pointCount + order;
}

// A curve with its arrays whose counts agree as above. Every evaluation asks
// first, so it stays inline.
IKNRB_INLINE bool iknrbCurveEvaluable(const knrbCurve *curve) {
  return curve && curve->knots && curve->knots->knots && curve->polygon && curve->polygon->points &&
         iknrbCountsValid(curve->knots->order, curve->knots->count, curve->polygon->count);
}

// The same for a surface, in both directions.
IKNRB_INLINE bool iknrbSurfaceEvaluable(const knrbSurface *surface) {
  if (!surface || !surface->uKnots || !surface->uKnots->knots || !surface->vKnots ||
      !surface->vKnots->knots || !surface->net || !surface->net->rows)
    return false;
  const knrbControlNet *net = surface->net;
  return iknrbCountsValid(surface->uKnots->order, surface->uKnots->count, net->uCount) &&
         iknrbCountsValid(surface->vKnots->order, surface->vKnots->count, net->vCount) &&
         net->rows[0] != nullptr;
}

// The collocation matrix of the knots at n parameters (row i holds the basis
// functions at params[i], columns span - p .. span), factored in the band form
// of the maths library's band solver: bandwidths p = order - 1 both ways, each
// column 3p + 1 values with the entry of row i at 2p + i - j. Solve then takes
// any number of right-hand sides.
struct iknrbBandSystem {
  double **band = nullptr;
  int n = 0;
  int p = 0;
  int *pivots = nullptr;
};
// 0, or -1 (nothing left to free) when a row leaves the band or the matrix is singular.
int iknrbBandFactor(const knrbKnots *knots, int n, const double *params, iknrbBandSystem *system);
void iknrbBandSolve(const iknrbBandSystem *system, double *rhs);
void iknrbBandFree(iknrbBandSystem *system);

// New curve record (zero-filled) owning the given knots and polygon.
knrbCurve *iknrbCurveNew(knrbKnots *knots, knrbControlPolygon *polygon, uint8_t rational);

// New surface record (zero-filled) owning the given knots and net.
knrbSurface *iknrbSurfaceNew(knrbKnots *uKnots, knrbKnots *vKnots, knrbControlNet *net,
                             uint8_t rational);

// Cartesian position of a homogeneous point (the weight divided out).
inline void iknrbCartesian(const double h[4], double c[3]) {
  c[0] = h[0] / h[3];
  c[1] = h[1] / h[3];
  c[2] = h[2] / h[3];
}

inline double iknrbDistance2(const double a[3], const double b[3]) {
  double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The frame matrix with rows (x, 0), (y, 0), (z, 0), (origin, 1).
void iknrbFrameMatrix(double m[16], const double origin[3], const double x[3], const double y[3],
                      const double z[3]);

// Moves count homogeneous points through m, keeping each weight.
void iknrbPointsTransform(double (*points)[4], int count, const double m[16]);

// Binomial coefficient from the factorial table (k below KNRB_MAX_ORDER) or by
// a product above it.
double iknrbBinomial(int n, int k);

// ---------------------------------------------------------------------------
// Span search and basis values of one span, inline for the evaluators
// ---------------------------------------------------------------------------

// The span of t: the last index of p .. n - 1 whose knot is not above t (the
// unique U[i] <= t < U[i + 1] of a valid vector); parameters at or beyond an
// end of the valid range belong to the first or last non-empty span.
IKNRB_INLINE int iknrbFindSpan(const knrbKnots *knots, double t) {
  const double *U = knots->knots;
  int p = knots->order - 1;
  int n = knots->count - knots->order;
  if (n <= p) return p; // no span in the valid range: evaluators never get here
  double start = U[p], end = U[n];
  int length = n - p;
  // Formed before t is looked at, so that the division is not on the way
  // from the parameter to its span.
  double scale = length / (end - start);
  if (t >= end) {
    int i = n - 1;
    while (i > 0 && U[i] == end) i--;
    return i > p ? i : p;
  }
  if (t <= start) {
    int i = p;
    while (i < n - 1 && U[i + 1] == start) i++;
    return i;
  }
  // Evenly spread knots give the span away by proportion; otherwise halving
  // without branches keeps scattered parameters cheap and ends whatever the
  // knot values are.
  double guess = (t - start) * scale;
  if (guess >= 0.0 && guess < length) {
    int i = p + (int)guess;
    if (U[i] <= t && t < U[i + 1]) return i;
  }
  const double *base = U + p;
  while (length > 1) {
    int half = length / 2;
    base = base[half] <= t ? base + half : base;
    length -= half;
  }
  return (int)(base - U);
}

// The triangular Cox-de Boor scheme on span `span`. Its divisors are knot
// differences that do not depend on t, so their reciprocals are formed first,
// side by side, and the recursion itself only multiplies. With the degree
// fixed at compile time (FIXED > 0) the loops unroll for the common low
// orders; FIXED 0 takes the degree p at run time. With D given, D[r] receives
// the first derivative of basis value r, taken from the values one degree
// below on the last level.
template <int FIXED>
IKNRB_INLINE void iknrbBasis(const double *U, int p, double t, int span, double *N,
                             double *D = nullptr) {
  const int degree = FIXED > 0 ? FIXED : p;
  double left[KNRB_MAX_ORDER], right[KNRB_MAX_ORDER];
  double inverse[FIXED > 0 ? FIXED * (FIXED + 1) / 2 : KNRB_MAX_ORDER * (KNRB_MAX_ORDER - 1) / 2];
  for (int j = 1, at = 0; j <= degree; j++)
    for (int r = 0; r < j; r++) inverse[at++] = 1.0 / (U[span + r + 1] - U[span + 1 - j + r]);
  N[0] = 1.0;
  const double *level = inverse;
  for (int j = 1; j <= degree; j++) {
    left[j] = t - U[span + 1 - j];
    right[j] = U[span + j] - t;
    double saved = 0.0, previous = 0.0;
    for (int r = 0; r < j; r++) {
      double temp = N[r] * level[r];
      if (D && j == degree) {
        D[r] = degree * (previous - temp);
        previous = temp;
      }
      N[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    N[j] = saved;
    if (D && j == degree) D[j] = degree * previous;
    level += j;
  }
  if (D && degree == 0) D[0] = 0.0;
}

// Dispatches to the unrolled forms for degrees 1 to 3.
inline void iknrbBasisAny(const double *U, int p, double t, int span, double *N,
                          double *D = nullptr) {
  switch (p) {
    case 1:
      return iknrbBasis<1>(U, p, t, span, N, D);
    case 2:
      return iknrbBasis<2>(U, p, t, span, N, D);
    case 3:
      return iknrbBasis<3>(U, p, t, span, N, D);
    default:
      return iknrbBasis<0>(U, p, t, span, N, D);
  }
}

// ---------------------------------------------------------------------------
// Knot vectors shared by curves and surfaces
// ---------------------------------------------------------------------------

// Levels tiny decreases of a knot vector in place (below 1e-5 of its range).
// 0 when the vector is usable, -1 when its range is empty or not finite, -2
// when a knot decreases by more or is not a number.
int iknrbKnotsLevel(knrbKnots *knots);

// True when the first and last `order` knots are each equal.
bool iknrbKnotsClamped(const knrbKnots *knots);

// The knots that give [lo, hi] full multiplicity at both ends: lo and hi
// each repeated order minus their present count times, into out (room for
// 2 * order values); their number.
int iknrbExtractInserts(const knrbKnots *knots, double lo, double hi, double *out);

// Index of the first knot equal to lo and the last knot equal to hi.
void iknrbExtractBounds(const knrbKnots *knots, double lo, double hi, int *first, int *last);

// Knots to insert must be in order and inside the valid range: the insertion
// writes the new knots and points between the spans of the first and last
// one, and a knot beyond the range would have it write past the new arrays.
bool iknrbInsertable(const knrbKnots *knots, int r, const double *X);

// Knot insertion of the r sorted values X into the knots (r >= 1): the new
// knots go to Ubar, and the control points are moved through ops, which
// addresses the refined sequence Q and the original P by index:
// ops.take(q, i): Q[q] = P[i]; ops.copy(q, from): Q[q] = Q[from];
// ops.blend(q, alpha, from): Q[q] = alpha Q[q] + (1 - alpha) Q[from].
// A curve moves single points; a surface moves whole rows or columns alike.
template <typename Ops>
void iknrbRefine(const knrbKnots *knots, int pointCount, int r, const double *X, double *Ubar,
                 Ops &ops) {
  const double *t = knots->knots;
  int p = knots->order - 1, m = knots->count - 1;
  int a = knrbKnotsFindSpan(knots, X[0]);
  int b = knrbKnotsFindSpan(knots, X[r - 1]) + 1;
  for (int j = 0; j <= a - p - 1; j++) ops.take(j, j);
  for (int j = b - 1; j <= pointCount - 1; j++) ops.take(j + r, j);
  for (int j = 0; j <= a; j++) Ubar[j] = t[j];
  for (int j = b + p; j <= m; j++) Ubar[j + r] = t[j];
  int i = b + p - 1, k = b + p + r - 1;
  for (int j = r - 1; j >= 0; j--) {
    while (X[j] <= t[i] && i > a) {
      ops.take(k - p - 1, i - p - 1);
      Ubar[k] = t[i];
      k--, i--;
    }
    ops.copy(k - p - 1, k - p);
    for (int l = 1; l <= p; l++) {
      int ind = k - p + l;
      double alpha = Ubar[k + l] - X[j];
      if (alpha == 0.0) {
        ops.copy(ind - 1, ind);
      } else {
        alpha = alpha / (Ubar[k + l] - t[i - p + l]);
        ops.blend(ind - 1, alpha, ind);
      }
    }
    Ubar[k] = X[j];
    k--;
  }
}

// ---------------------------------------------------------------------------
// Surface sample cache
// ---------------------------------------------------------------------------

// Frees the search index of a sample cache (its tree and the copy of the
// surface it was built from).
void iknrbSampleIndexFree(iknrbSampleIndex *index);
