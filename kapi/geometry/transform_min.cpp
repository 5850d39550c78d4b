// The least of the transforms and of the scale and transform passes that the
// curve, datum and container records need: the matrix product, and the passes
// over curves and datums. A record whose flags already hold a bit of the
// pass's done bit is left alone, so a shared curve moves once per pass; done
// bit 0 always applies and marks nothing.
#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

bool done(uint32_t flags, uint32_t doneBit) { return (flags & doneBit) != 0; }

void point(double p[3], const double m[16]) { kmdPointTransform(p, p, m); }
void direction(double v[3], const double m[16]) { kmdVectorTransform(v, v, m); }

// A homogeneous control point moved as a point; a weight other than 1 is
// divided out first and put back after.
void controlPoint(double h[4], bool rational, const double m[16]) {
  double w = h[3];
  bool weighted = rational && w != 1 && w != 0;
  if (weighted) ikglScale3(h, 1 / w);
  point(h, m);
  if (weighted) ikglScale3(h, w);
}

// The closest-point samples of a NURBS curve are stale once it moves.
void dropSamples(knrbCurve *nurbs) {
  knrbCurveSampleCacheFree(nurbs->cache);
  nurbs->cache = nullptr;
}

// An axis vector under a transform: with a length it moves with the geometry;
// as a direction its transformed vector is rescaled by its former length over
// the mean scale.
void axisVector(double v[3], bool hasLength, const double m[16]) {
  if (hasLength) {
    direction(v, m);
    return;
  }
  double length = ikglLength3(v);
  double mean = ikglMeanScale(m);
  double c = mean != 0 ? 1 / mean : 1;
  direction(v, m);
  ikglScale3(v, length * c);
}

void listPoints(kglPointListData *list, double factor, const double *m) {
  for (int i = 0; i < list->count; i++) {
    if (m)
      point(list->points[i], m);
    else
      ikglScale3(list->points[i], factor);
  }
}

// One pass over a curve: by factor when m is null, else by m.
void curvePass(kglCurve *curve, double factor, const double *m, uint32_t doneBit) {
  if (!curve || done(curve->flags, doneBit) || !curve->data) return;
  switch (curve->type) {
    case KGL_CURVE_CIRCLE:
    case KGL_CURVE_ELLIPSE: {
      auto *conic = static_cast<kglConicData *>(curve->data);
      if (m) {
        point(conic->point, m);
        direction(conic->axisX, m);
        direction(conic->axisY, m);
        direction(conic->axisZ, m);
        ikglNormalise3(conic->axisZ);
      } else {
        ikglScale3(conic->point, factor);
        ikglScale3(conic->axisX, factor);
        ikglScale3(conic->axisY, factor);
      }
      break;
    }
    case KGL_CURVE_COMPOSITE: {
      auto *list = static_cast<kglPointListData *>(curve->data);
      for (int i = 0; i < list->count; i++) curvePass(list->curves[i], factor, m, 0);
      break;
    }
    case KGL_CURVE_DEGENERATE:
    case KGL_CURVE_LINE: {
      auto *line = static_cast<kglLineData *>(curve->data);
      if (m) {
        point(line->point, m);
        if (curve->type == KGL_CURVE_LINE) direction(line->direction, m);
      } else {
        ikglScale3(line->point, factor);
        ikglScale3(line->direction, factor);
      }
      break;
    }
    case KGL_CURVE_NURB: {
      auto *nurbs = static_cast<knrbCurve *>(curve->data);
      for (int i = 0; i < nurbs->polygon->count; i++) {
        double *h = nurbs->polygon->points[i];
        if (m)
          controlPoint(h, nurbs->rational != 0, m);
        else
          ikglScale3(h, factor);
      }
      dropSamples(nurbs);
      break;
    }
    case KGL_CURVE_POLYLINE:
    case KGL_CURVE_PSLIST:
      listPoints(static_cast<kglPointListData *>(curve->data), factor, m);
      break;
    default:
      if (m)
        kpgError(KGL_ERR_CURVE_TRANSFORM_TYPE, 1, "Unknown curve type!\n");
      else
        kpgError(KGL_ERR_CURVE_SCALE_TYPE, 1, "Unknown curve type!\n");
  }
  curve->flags |= doneBit;
}

} // namespace

double ikglMeanScale(const double m[16]) {
  double scale[3] = {1, 1, 1};
  kmdMatrixDecomposeTransform(nullptr, nullptr, scale, m);
  return (scale[0] + scale[1] + scale[2]) / 3;
}

void kglTransformMultiply(double out[16], const double a[16], const double b[16]) {
  double r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                     (i == 3 ? b[12 + j] : 0);
  for (int i = 0; i < 4; i++) r[4 * i + 3] = i == 3 ? 1 : 0;
  for (int i = 0; i < 16; i++) out[i] = r[i];
}

void kglCurveScale(kglCurve *curve, double factor, uint32_t doneBit) {
  curvePass(curve, factor, nullptr, doneBit);
}

void kglCurveTransform(kglCurve *curve, const double matrix[16], uint32_t doneBit) {
  curvePass(curve, 1, matrix, doneBit);
}

void kglDatumPointScale(kglDatumPoint *datum, double factor, uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  ikglScale3(datum->point, factor);
  datum->flags |= doneBit;
}

void kglDatumPointTransform(kglDatumPoint *datum, const double matrix[16], uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  point(datum->point, matrix);
  datum->flags |= doneBit;
}

void kglDatumAxisScale(kglDatumAxis *datum, double factor, uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  ikglScale3(datum->point, factor);
  if (datum->flags & KGL_DATUM_HAS_LENGTH) ikglScale3(datum->axis, factor);
  datum->flags |= doneBit;
}

void kglDatumAxisTransform(kglDatumAxis *datum, const double matrix[16], uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  point(datum->point, matrix);
  axisVector(datum->axis, datum->flags & KGL_DATUM_HAS_LENGTH, matrix);
  datum->flags |= doneBit;
}

void kglDatumCsysScale(kglDatumCsys *datum, double factor, uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  ikglScale3(datum->point, factor);
  if (datum->flags & KGL_DATUM_HAS_LENGTH) {
    ikglScale3(datum->axisX, factor);
    ikglScale3(datum->axisZ, factor);
  }
  datum->flags |= doneBit;
}

void kglDatumCsysTransform(kglDatumCsys *datum, const double matrix[16], uint32_t doneBit) {
  if (done(datum->flags, doneBit)) return;
  point(datum->point, matrix);
  axisVector(datum->axisX, datum->flags & KGL_DATUM_HAS_LENGTH, matrix);
  axisVector(datum->axisZ, datum->flags & KGL_DATUM_HAS_LENGTH, matrix);
  datum->flags |= doneBit;
}
