// How many straight segments a curve needs for the chordal tolerance, and the
// points of a curve divided into a given number of segments. Conics are
// divided evenly in their parameter; pcurves follow their segment
// distribution (pcurve_distribution.cpp).
#include <algorithm>
#include <cmath>
#include <vector>

#include "facetter_internal.h"

namespace {

// The sweep below which two segments do: 3.14159 / 12.
constexpr double kSmallSweep = 0.26179916666666664;

// The count of a conic of radius r for the tolerance.
int radius_segment_count(double r, double sweep, double tolerance) {
  // The step is the angle whose arc strays from its chord by the tolerance, because the sagitta of
  // an arc is r * (1 - cos(a / 2)). With r = 10 and tolerance 0.1 that is 2 * acos(0.99), about
  // 0.283, unless OGL_ARC_STEP is smaller. A tolerance above the radius takes the cap directly, so
  // the acos argument stays out of the negative range.
  const double a =
      tolerance > r ? OGL_ARC_STEP : std::min(OGL_ARC_STEP, 2.0 * std::acos(1.0 - tolerance / r));
  int n = ogl_whole_count(sweep / a);
  // A negative value means the quotient is no usable count; 0 passes that on as failure, since a
  // valid result here is at least 2.
  if (n < 0) return 0;
  // Sweeps above kSmallSweep get at least three segments however loose the tolerance; smaller ones
  // get at least two.
  if (sweep > kSmallSweep && n < 3) return 3;
  return std::max(n, 2);
}

// max(2, ceil(range / step)), 0 when that is no count.
int stepped_segment_count(double range, double step) {
  const int n = ogl_whole_count(range / step);
  return n < 0 ? 0 : std::max(2, n);
}

} // namespace

int arc_segment_count(const gco_conic *conic, double tolerance) {
  return radius_segment_count(conic->hmajor, std::fabs(conic->end_angle - conic->start_angle),
                              tolerance);
}

int ellipse_segment_count(const gco_conic *conic, double tolerance) {
  const double s = conic->start_angle, e = conic->end_angle;
  double r = conic->hmajor;
  // A range holding neither 0 nor the angle near pi never reaches the
  // major axis: the radius at its end nearer that axis stands for it.
  if (s * e > 0 && (e - 3.14159) * (3.1416 - s) < 0) {
    // The end with the larger |cos| lies nearer the major axis. For 0.5 to 1.2 with half axes 10
    // and 5, t is 0.5 and the radius is the length of (8.78, 2.40), about 9.10.
    const double t = std::fabs(std::cos(s)) > std::fabs(std::cos(e)) ? s : e;
    r = std::hypot(std::cos(t) * conic->hmajor, std::sin(t) * conic->hminor);
  }
  return radius_segment_count(r, std::fabs(e - s), tolerance);
}

int parabola_segment_count(const gco_conic *conic, double tolerance) {
  // A chord over a parameter step h strays by about h * h * |second derivative| / 8; solving for h
  // gives this root. With hmajor = 2 the derivative is 1, so tolerance 0.02 gives a step of 0.4
  // and a range of 2 gives 5 segments.
  const double step = std::sqrt(8.0 * tolerance / std::fabs(2.0 / conic->hmajor));
  return stepped_segment_count(std::fabs(conic->end_angle - conic->start_angle), step);
}

int hyperbola_segment_count(const gco_conic *conic, double tolerance) {
  const double s0 = conic->start_angle, e0 = conic->end_angle;
  // The parameter of the range closest to zero: zero itself when the range spans or touches it,
  // otherwise the end of smaller magnitude. So -0.2 to 0.5 gives 0, and 0.3 to 0.5 gives 0.3.
  const double t0 = s0 * e0 <= 0 ? 0.0 : std::fabs(s0) < std::fabs(e0) ? s0 : e0;
  const double s = std::sin(t0), k = std::cos(t0), k3 = k * k * k;
  // These are the second derivatives at t0 of hminor * tan(t) and, negated, of hmajor / cos(t).
  // Only their combined length matters below, so the sign has no effect.
  const double a = conic->hminor * 2.0 * s / k3;
  const double b = -conic->hmajor * (2.0 * s * s + k * k) / k3;
  const double step = std::sqrt(8.0 * tolerance / std::hypot(a, b));
  return stepped_segment_count(std::fabs(e0 - s0), step);
}

// Zero stands for every failure: a null curve, an unknown type or a count that could not be made.
int curve_segment_count(void *curve, int type, double tolerance) {
  if (!curve) return 0;
  switch (type) {
    case GCO_CONIC: {
      const gco_conic *c = static_cast<const gco_conic *>(curve);
      switch (c->type) {
        case 'a':
          return arc_segment_count(c, tolerance);
        case 'e':
          return ellipse_segment_count(c, tolerance);
        case 'p':
          return parabola_segment_count(c, tolerance);
        case 'h':
          return hyperbola_segment_count(c, tolerance);
        default:
          return 0;
      }
    }
    case GCO_STRING:
      // One segment suffices because string evaluation uses just the line between the first two
      // points.
      return 1;
    case GCO_PCURVE:
      return std::max(0, pcurve_segment_count(static_cast<gco_pcurve *>(curve)));
    default:
      return 0;
  }
}

void curve_param_range(void *curve, int type, double *start, double *end) {
  *start = 0.0;
  *end = 1.0;
  if (!curve) return;
  if (type == GCO_CONIC) {
    const gco_conic *c = static_cast<const gco_conic *>(curve);
    *start = c->start_angle;
    *end = c->end_angle;
  } else if (type == GCO_PCURVE) {
    const gco_pcurve *pc = static_cast<const gco_pcurve *>(curve);
    // Explicit trim extents win over the knots. Without them an 'n' curve runs from its first knot
    // to knot npoints + degree - 2, and any other curve runs from 0 to npoints - degree: with 5
    // points of degree 3, that is knot index 6 or the value 2.
    if (pc->kind == 'n' && pc->trim_flag == 1) {
      *start = pc->extents[0];
      *end = pc->extents[1];
    } else if (pc->kind == 'n' && pc->knots) {
      *start = pc->knots[0];
      *end = pc->knots[pc->npoints + pc->degree - 2];
    } else {
      *end = pc->npoints - pc->degree;
    }
  }
}

namespace {

// Even normalised parameters i / n.
std::vector<double> even_params(int n) {
  // There are n + 1 parameters for n segments. The caller must have ruled out n below 1, because n
  // is also the divisor.
  std::vector<double> t(n + 1);
  for (int i = 0; i <= n; ++i) t[i] = static_cast<double>(i) / n;
  t[n] = 1.0;
  return t;
}

using conic_evaluator = int (*)(const gco_conic *, int, const double *, int, double *);

// Shared by the four conic kinds. Both output arrays are the caller's, with room for n + 1 points
// and n + 1 parameters, and params is written only once the evaluation has succeeded.
int conic_points(conic_evaluator eval, const gco_conic *conic, int n, double *points,
                 double *params) {
  if (n < 1) return -1;
  const std::vector<double> t = even_params(n);
  if (eval(conic, n + 1, t.data(), 1, points) != 0) return -1;
  std::copy(t.begin(), t.end(), params);
  return 0;
}

} // namespace

int arc_segment_points(const gco_conic *conic, int n, double *points, double *params) {
  return conic_points(eval_arc_points, conic, n, points, params);
}

int ellipse_segment_points(const gco_conic *conic, int n, double *points, double *params) {
  return conic_points(eval_ellipse_points, conic, n, points, params);
}

int parabola_segment_points(const gco_conic *conic, int n, double *points, double *params) {
  return conic_points(eval_parabola_points, conic, n, points, params);
}

int hyperbola_segment_points(const gco_conic *conic, int n, double *points, double *params) {
  return conic_points(eval_hyperbola_points, conic, n, points, params);
}

// Only the first two points of the first segment count; further points and segments are ignored.
// Fractions are not clamped, so values outside 0 to 1 extend the line.
int eval_string_line_points(const gco_string *string, int count, const double *fractions,
                            double *points) {
  if (!string || string->nsegs < 1 || !string->segments || string->segments[0].npoints < 2 ||
      !string->segments[0].points)
    return -1;
  const double *a = string->segments[0].points, *b = a + 3;
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) points[3 * i + c] = a[c] + fractions[i] * (b[c] - a[c]);
  return 0;
}

int string_segment_points(const gco_string *string, int n, double *points, double *params) {
  if (n < 1) return -1;
  const std::vector<double> t = even_params(n);
  if (eval_string_line_points(string, n + 1, t.data(), points) != 0) return -1;
  std::copy(t.begin(), t.end(), params);
  return 0;
}

// Returns 1 for a null curve or an unsupported type, while a bad n or a failed conic or string
// evaluation gives -1. Callers should therefore test for non-zero, not for a negative value.
int curve_segment_points(void *curve, int type, int n, double *points, double *params) {
  if (!curve) return 1;
  switch (type) {
    case GCO_CONIC: {
      const gco_conic *c = static_cast<const gco_conic *>(curve);
      switch (c->type) {
        case 'a':
          return arc_segment_points(c, n, points, params);
        case 'e':
          return ellipse_segment_points(c, n, points, params);
        case 'p':
          return parabola_segment_points(c, n, points, params);
        case 'h':
          return hyperbola_segment_points(c, n, points, params);
        default:
          return 1;
      }
    }
    case GCO_STRING:
      return string_segment_points(static_cast<const gco_string *>(curve), n, points, params);
    case GCO_PCURVE:
      return pcurve_segment_points(static_cast<gco_pcurve *>(curve), n, points, params);
    default:
      return 1;
  }
}
