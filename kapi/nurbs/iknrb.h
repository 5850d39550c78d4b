// Internal helpers shared by the sources of the NURBS library.
#pragma once

#include "knrb.h"

// Order and counts that let the basis routines run inside their fixed
// arrays: order 1..KNRB_MAX_ORDER, at least order control points and exactly
// points + order knots.
inline bool iknrbCountsValid(int order, int knotCount, int pointCount) {
  // Summed wide: a count near the int limit from a damaged file must not wrap.
  return order >= 1 && order <= KNRB_MAX_ORDER && pointCount >= order &&
         (long long)knotCount == (long long)pointCount + order;
}

// A curve with its arrays whose counts agree as above. Every evaluation asks
// first, so it stays inline.
inline bool iknrbCurveEvaluable(const knrbCurve *curve) {
  return curve && curve->knots && curve->knots->knots && curve->polygon && curve->polygon->points &&
         iknrbCountsValid(curve->knots->order, curve->knots->count, curve->polygon->count);
}

// New curve record (zero-filled) owning the given knots and polygon.
knrbCurve *iknrbCurveNew(knrbKnots *knots, knrbControlPolygon *polygon, uint8_t rational);

// Cartesian position of a homogeneous point (the weight divided out).
inline void iknrbCartesian(const double h[4], double c[3]) {
  c[0] = h[0] / h[3];
  c[1] = h[1] / h[3];
  c[2] = h[2] / h[3];
}

// The frame matrix with rows (x, 0), (y, 0), (z, 0), (origin, 1).
void iknrbFrameMatrix(double m[16], const double origin[3], const double x[3], const double y[3],
                      const double z[3]);

// Moves count homogeneous points through m, keeping each weight.
void iknrbPointsTransform(double (*points)[4], int count, const double m[16]);

// Binomial coefficient from the factorial table (k below KNRB_MAX_ORDER) or by
// a product above it.
double iknrbBinomial(int n, int k);
