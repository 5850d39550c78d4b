// Conic evaluation: the plane evaluators of circles, ellipses, parabolas and
// hyperbolas (points, and points with first derivatives), and the conic
// records, whose plane values orient turns into model space.
#include "geometry_internal.h"

#include <cmath>

namespace {

// Normalised parameters run from 0 at start to 1 at end: with start 1 and end 3, t = 0.25 gives
// 0.75 + 0.75 = 1.5. Nothing is clamped, so values outside 0..1 extrapolate past the ends. With
// normalised unset, t passes through and the range plays no part.
double conic_param(double t, double start, double end, bool normalised) {
  return normalised ? start * (1.0 - t) + end * t : t;
}

// Point (x, y) and derivative (dx, dy) of one conic kind at its native t.
struct plane_value {
  // The derivative is taken by the native parameter, and both pairs are relative to the conic's
  // centre, which write_plane adds to the point later.
  double x, y, dx, dy;
};

plane_value circle_at(double r, double t) {
  return {r * std::cos(t), r * std::sin(t), -r * std::sin(t), r * std::cos(t)};
}

// The rotation by theta of a point and derivative given along the axes.
plane_value rotated(plane_value v, double theta) {
  // Theta is constant along the curve, so the derivative turns by the same matrix as the point.
  // The turn must come before the centre is added, or the centre would swing round as well.
  const double c = std::cos(theta), s = std::sin(theta);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.dx * c - v.dy * s, v.dx * s + v.dy * c};
}

plane_value ellipse_at(double a, double b, double theta, double t) {
  return rotated({a * std::cos(t), b * std::sin(t), -a * std::sin(t), b * std::cos(t)}, theta);
}

// The parameter is the coordinate across the axis, with x = h * h / a. For a = 4 and h = 2 the
// unrotated point is (1, 2) and the derivative (1, 1). Callers must rule out a = 0 because it
// divides here.
plane_value parabola_at(double a, double theta, double h) {
  return rotated({h * h / a, h, 2 * h / a, 1.0}, theta);
}

plane_value hyperbola_at(double a, double b, double theta, double t) {
  // With sigma the secant of t, sigma^2 - tan^2 = 1 keeps the point on x^2/a^2 - y^2/b^2 = 1.
  // Values grow without bound as t nears an odd multiple of pi/2, and past it cos turns negative
  // and the point lies on the other branch.
  const double sigma = 1.0 / std::cos(t);
  return rotated({a * sigma, b * std::tan(t), a * std::sin(t) * sigma * sigma, b * sigma * sigma},
                 theta);
}

// Writes count values of f(t) around the centre: points at stride, or
// point and derivative (six doubles) when derivs is set.
template <class F>
void write_plane(const double c[3], double start, double end, int count, const double *params,
                 int stride, bool normalised, bool derivs, double *out, F f) {
  for (int i = 0; i < count; ++i) {
    // Normalising changes where f is evaluated but not the derivative, which stays the rate by
    // native t. A caller who needs the rate by the normalised parameter must multiply by end -
    // start.
    const plane_value v = f(conic_param(params[i], start, end, normalised));
    // Records with derivatives are six doubles apart whatever stride says; plain points are stride
    // apart, so with stride 2 point 3 starts at out[6].
    double *o = out + (derivs ? 6 : stride) * i;
    o[0] = c[0] + v.x;
    o[1] = c[1] + v.y;
    // Packed pairs have no room for z: at stride 2, o[2] is the next point's x, or lies past the
    // last point.
    if (derivs || stride == 3) o[2] = c[2];
    // The centre is a constant and the curve stays in its plane, so neither the centre nor a z
    // rate enters the derivative.
    if (derivs) {
      o[3] = v.dx;
      o[4] = v.dy;
      o[5] = 0.0;
    }
  }
}

// orient holds the plane's axes as columns: world = orient * plane, which is
// the row-vector product by its transpose.
void to_model(const gco_conic *conic, double *values, int triples) {
  // This is a pure rotation about the origin with no translation, which is why derivative vectors
  // can go through it together with points. It also means the vertex is given in plane coordinates
  // and is turned along with the curve.
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[3 * i + j] = conic->orient[j][i];
  transform_points_by_matrix(values, triples, t);
}

} // namespace

// Mode 1 means normalised parameters and any other mode native ones. The caller provides room for
// count * stride doubles.
int eval_circle_points(const double c[3], double r, double start, double end, int count,
                       const double *params, int stride, int mode, double *out) {
  write_plane(c, start, end, count, params, stride, mode == 1, false, out,
              [&](double t) { return circle_at(r, t); });
  return 0;
}

int eval_ellipse_plane_points(const double c[3], double a, double b, double start, double end,
                              double theta, int count, const double *params, int stride, int mode,
                              double *out) {
  write_plane(c, start, end, count, params, stride, mode == 1, false, out,
              [&](double t) { return ellipse_at(a, b, theta, t); });
  return 0;
}

int eval_parabola_plane_points(const double c[3], double a, double start, double end, double theta,
                               int count, const double *params, int stride, int mode, double *out) {
  // The test comes before any output, so on -1 the caller's buffer is untouched.
  if (a == 0.0) return -1;
  write_plane(c, start, end, count, params, stride, mode == 1, false, out,
              [&](double t) { return parabola_at(a, theta, t); });
  return 0;
}

int eval_hyperbola_plane_points(const double c[3], double a, double b, double start, double end,
                                double theta, int count, const double *params, int stride, int mode,
                                double *out) {
  write_plane(c, start, end, count, params, stride, mode == 1, false, out,
              [&](double t) { return hyperbola_at(a, b, theta, t); });
  return 0;
}

// The unnamed argument sits in the stride position and is ignored, since derivative records have a
// fixed size of six doubles. Here any nonzero flag selects normalised parameters, so the record
// functions below pass mode == 1 to keep the meaning that mode has for points.
int eval_circle_local_derivs(const double c[3], double r, double start, double end, int count,
                             const double *params, int, int normalised, double *out) {
  write_plane(c, start, end, count, params, 3, normalised != 0, true, out,
              [&](double t) { return circle_at(r, t); });
  return 0;
}

int eval_ellipse_local_derivs(const double c[3], double a, double b, double start, double end,
                              double theta, int count, const double *params, int, int normalised,
                              double *out) {
  write_plane(c, start, end, count, params, 3, normalised != 0, true, out,
              [&](double t) { return ellipse_at(a, b, theta, t); });
  return 0;
}

int eval_parabola_local_derivs(const double v[3], double a, double start, double end, double theta,
                               int count, const double *params, int, int normalised, double *out) {
  if (a == 0.0) return -1;
  write_plane(v, start, end, count, params, 3, normalised != 0, true, out,
              [&](double t) { return parabola_at(a, theta, t); });
  return 0;
}

int eval_hyperbola_local_derivs(const double c[3], double a, double b, double start, double end,
                                double theta, int count, const double *params, int, int normalised,
                                double *out) {
  write_plane(c, start, end, count, params, 3, normalised != 0, true, out,
              [&](double t) { return hyperbola_at(a, b, theta, t); });
  return 0;
}

// ---- conic records ----------------------------------------------------------------

int eval_arc_points(const gco_conic *k, int count, const double *params, int mode, double *out) {
  // Stride 3 is required here because to_model works in place on whole triples.
  eval_circle_points(k->vertex, k->hmajor, k->start_angle, k->end_angle, count, params, 3, mode,
                     out);
  to_model(k, out, count);
  return 0;
}

int eval_ellipse_points(const gco_conic *k, int count, const double *params, int mode,
                        double *out) {
  eval_ellipse_plane_points(k->vertex, k->hmajor, k->hminor, k->start_angle, k->end_angle, k->theta,
                            count, params, 3, mode, out);
  to_model(k, out, count);
  return 0;
}

int eval_parabola_points(const gco_conic *k, int count, const double *params, int mode,
                         double *out) {
  // After a failure out holds nothing computed here, so it must not reach to_model.
  if (eval_parabola_plane_points(k->vertex, k->hmajor, k->start_angle, k->end_angle, k->theta,
                                 count, params, 3, mode, out) != 0)
    return -1;
  to_model(k, out, count);
  return 0;
}

int eval_hyperbola_points(const gco_conic *k, int count, const double *params, int mode,
                          double *out) {
  eval_hyperbola_plane_points(k->vertex, k->hmajor, k->hminor, k->start_angle, k->end_angle,
                              k->theta, count, params, 3, mode, out);
  to_model(k, out, count);
  return 0;
}

int eval_arc_derivs(const gco_conic *k, int count, const double *params, int mode, double *out) {
  eval_circle_local_derivs(k->vertex, k->hmajor, k->start_angle, k->end_angle, count, params, 3,
                           mode == 1, out);
  // Each result is two triples, a point and a derivative, so count = 5 turns 10 triples.
  to_model(k, out, 2 * count);
  return 0;
}

int eval_ellipse_derivs(const gco_conic *k, int count, const double *params, int mode,
                        double *out) {
  eval_ellipse_local_derivs(k->vertex, k->hmajor, k->hminor, k->start_angle, k->end_angle, k->theta,
                            count, params, 3, mode == 1, out);
  to_model(k, out, 2 * count);
  return 0;
}

int eval_parabola_derivs(const gco_conic *k, int count, const double *params, int mode,
                         double *out) {
  if (eval_parabola_local_derivs(k->vertex, k->hmajor, k->start_angle, k->end_angle, k->theta,
                                 count, params, 3, mode == 1, out) != 0)
    return -1;
  to_model(k, out, 2 * count);
  return 0;
}

int eval_hyperbola_derivs(const gco_conic *k, int count, const double *params, int mode,
                          double *out) {
  eval_hyperbola_local_derivs(k->vertex, k->hmajor, k->hminor, k->start_angle, k->end_angle,
                              k->theta, count, params, 3, mode == 1, out);
  to_model(k, out, 2 * count);
  return 0;
}

// The record's type letter picks the evaluator. An unknown type gives -1 with out untouched; k
// itself is read without a null test.
int eval_conic_points(const gco_conic *k, int count, const double *params, int mode, double *out) {
  switch (k->type) {
    case 'a':
      return eval_arc_points(k, count, params, mode, out);
    case 'e':
      return eval_ellipse_points(k, count, params, mode, out);
    case 'h':
      return eval_hyperbola_points(k, count, params, mode, out);
    case 'p':
      return eval_parabola_points(k, count, params, mode, out);
    default:
      return -1;
  }
}

// Output is six doubles per parameter, in model space. The projection search calls this with mode
// 0 for one native parameter at a time, while the parabola conversion uses mode 1 to reach both
// ends as 0 and 1.
int eval_conic_derivs(const gco_conic *k, int count, const double *params, int mode, double *out) {
  switch (k->type) {
    case 'a':
      return eval_arc_derivs(k, count, params, mode, out);
    case 'e':
      return eval_ellipse_derivs(k, count, params, mode, out);
    case 'h':
      return eval_hyperbola_derivs(k, count, params, mode, out);
    case 'p':
      return eval_parabola_derivs(k, count, params, mode, out);
    default:
      return -1;
  }
}
