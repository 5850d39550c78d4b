// Conics, strings and generators as pcurves of kind 'n'.
#include "geometry_internal.h"

#include <cmath>

#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Control points of a conic in its plane (before rotation by theta), with
// their weights, and the knots.
struct conic_polygon {
  // x, y and w are parallel, and the coordinates are not multiplied by their weights. Knots number
  // points + degree - 1, so one quadratic span has 3 points and 4 knots.
  std::vector<double> x, y, w, knots;
  void add(double px, double py, double pw) {
    x.push_back(px);
    y.push_back(py);
    w.push_back(pw);
  }
};

// The number of quadratic spans of an arc or ellipse sweep (each within
// pi/3 + 0.0091368); 0 for a sweep above 6.283186.
int arc_spans(double s) {
  // A quarter turn, 1.5708, takes two spans and a full turn six. Keeping spans this short keeps
  // the cosine that elliptic_polygon divides by well above zero.
  if (s < 1.0563343654358) return 1;
  if (s < 2.1035319321) return 2;
  if (s <= 3.150729498) return 3;
  if (s <= 4.197927065436) return 4;
  if (s <= 5.245124465145) return 5;
  if (s <= 6.283186) return 6;
  return 0;
}

bool elliptic_polygon(double a, double b, double start, double end, conic_polygon *poly) {
  double s = end - start;
  const int n = arc_spans(s);
  if (n == 0) return false;
  // A sweep within rounding of a full turn is snapped to it, so that the last point falls back on
  // the first.
  if (s > 6.283184) s = kTwoPi;
  const double delta = s / n, c = std::cos(delta / 2);
  for (int q = 0; q <= n; ++q) {
    const double t = start + q * delta;
    poly->add(a * std::cos(t), b * std::sin(t), 1.0);
    // Each joint goes in as a double knot, ends included: n spans give 2n + 1 points and 2n + 2
    // knots.
    poly->knots.push_back(t);
    poly->knots.push_back(t);
    if (q == n) break;
    const double m = t + delta / 2;
    // Dividing by the cosine of half the span moves the point out to where the tangents at the two
    // joints meet. With that cosine as its weight the span is an exact arc, and scaling the axes
    // by a and b carries this over to ellipses.
    poly->add(a * std::cos(m) / c, b * std::sin(m) / c, c);
  }
  return true;
}

bool hyperbolic_polygon(const gco_conic *k, conic_polygon *poly) {
  const double a = k->hmajor, b = k->hminor;
  const double t0 = k->start_angle, t1 = k->end_angle, delta = t1 - t0;
  // This is the multiple of pi nearest to |t0|, which numbers the stretch between asymptotes: 0.5
  // gives 0, and 3 gives 1, a stretch from about pi/2 to 3pi/2.
  const double branch = std::floor((std::fabs(t0) + kPi / 2) / kPi);
  if (!(std::fabs(t0) >= branch * kPi - 1.57079632 && std::fabs(t1) <= branch * kPi + 1.57079632))
    return false;
  const double c0 = std::cos(t0), c1 = std::cos(t1);
  // An end on an asymptote has no point to convert.
  if (std::fabs(c0) < 1e-12 || std::fabs(c1) < 1e-12) return false;
  const double x0 = a / c0, y0 = b * std::tan(t0), x1 = a / c1, y1 = b * std::tan(t1);
  const double w0 = 2 * c0 / (1 + c0), w2 = 2 * c1 / (1 + c1);
  const double h = x0 * y1 - x1 * y0;
  double mx = 0.5 * (x0 + x1), my = 0.5 * (y0 + y1);
  // The middle point is where the end tangents meet. h vanishes when the ends line up with the
  // centre, and then the chord's midpoint stands in.
  if (std::fabs(h) >= 1e-5) {
    mx = (y1 - y0) * a * a / h;
    my = (x1 - x0) * b * b / h;
  }
  double q;
  if (std::fabs(1 - std::cos(delta)) > 1e-5) {
    const double ds = std::sin(t1) - std::sin(t0);
    // q is the square of the middle weight. For ends at -pi/3 and pi/3, w0 = w2 = 2/3 and q =
    // 16/9, so the weight is 4/3; with the middle point at 0.5a the curve passes through its apex
    // a.
    q = 0.5 * w0 * w2 * ds * ds / (c0 * c1 * (1 - std::cos(delta)));
  } else {
    // For a tiny sweep both ds and 1 - cos(delta) approach zero, so their quotient is replaced by
    // a form without that division.
    q = w0 * w2 * (1 - delta / (kPi - 2 * t0)) * (1 - delta / (kPi - 2 * t1));
  }
  if (q < 0) {
    log_warn("CONIC_HYPERBOLA - warning hsq -ve value = %g \n", q);
    dump_conic(k);
    q = -q;
  }
  poly->add(x0, y0, w0);
  poly->add(mx, my, std::sqrt(q));
  poly->add(x1, y1, w2);
  poly->knots = {t0, t0, t1, t1};
  return true;
}

// The parabola's three points relative to its start point, which becomes
// the origin; the middle one where the end tangents meet.
bool parabolic_points(const gco_conic *k, std::vector<double> &points, double origin[3]) {
  const double u[2] = {0.0, 1.0};
  double d[12], t0, t1, q[3];
  if (eval_conic_derivs(k, 2, u, 1, d) != 0) return false;
  // d holds start point, start tangent, end point and end tangent, three doubles each. They are
  // already in model space, so the caller does not apply the frame axes to parabolas.
  if (intersect_lines(d, d + 3, d + 6, d + 9, &t0, &t1, q) != 1) return false;
  for (int c = 0; c < 3; ++c) {
    origin[c] = d[c];
    points[c] = 0.0;
    points[4 + c] = q[c] - d[c];
    points[8 + c] = d[6 + c] - d[c];
  }
  // Equal weights make the quadratic span a plain polynomial, which is what a parabola is.
  points[3] = points[7] = points[11] = 1.0;
  return true;
}

// Hyperbolas and parabolas far from the model origin, with a tiny knot range
// or a tiny first weight are brought into shape.
void tidy_open_conic(std::vector<double> &points, double origin[3], std::vector<double> &knots) {
  const int n = static_cast<int>(points.size() / 4);
  if (std::fabs(origin[0]) > 1000 || std::fabs(origin[1]) > 1000 || std::fabs(origin[2]) > 1000) {
    // Origin plus point stays the same; the first point just becomes zero. A parabola already
    // starts at zero, so this leaves it as it is.
    double shift[3] = {points[0], points[1], points[2]};
    for (int c = 0; c < 3; ++c) origin[c] += shift[c];
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) points[4 * i + c] -= shift[c];
  }
  const double first = knots.front(), last = knots.back();
  // With three points and four knots, knots[n - 1] is already the end value, so this measures the
  // whole range. Short ranges are remapped to 0..1, changing the curve's parameter but not its
  // shape.
  if (knots[n - 1] - knots[0] < 0.01 && last > first)
    for (double &k : knots) k = (k - first) / (last - first);
  const double w0 = points[3];
  // Dividing all weights by one factor leaves the curve unchanged. w0 is saved beforehand because
  // the loop overwrites the first weight; at 1e-6 or below, all weights become 1 instead of being
  // divided.
  if (w0 < 0.1)
    for (int i = 0; i < n; ++i) points[4 * i + 3] = w0 > 1e-6 ? points[4 * i + 3] / w0 : 1.0;
}

} // namespace

// On failure *out is null and the result -1. The negated comparison below also turns away a NaN
// range.
int conic_to_pcurve(const gco_conic *k, gco_pcurve **out) {
  *out = nullptr;
  // A conic whose end does not lie beyond its start has no range to convert.
  if (!(k->end_angle - k->start_angle > 0.0)) return -1;
  double origin[3], e1[3], e2[3], normal[3];
  point_to_frame(k->vertex, k->orient[0], k->orient[1], k->orient[2], origin, e1, e2, normal);
  std::vector<double> points, knots;
  if (k->type == 'p') {
    points.assign(12, 0.0);
    if (!parabolic_points(k, points, origin)) return -1;
    knots = {k->start_angle, k->start_angle, k->end_angle, k->end_angle};
  } else {
    conic_polygon poly;
    bool ok = false;
    if (k->type == 'a')
      ok = elliptic_polygon(k->hmajor, k->hmajor, k->start_angle, k->end_angle, &poly);
    else if (k->type == 'e')
      ok = elliptic_polygon(k->hmajor, k->hminor, k->start_angle, k->end_angle, &poly);
    else if (k->type == 'h')
      ok = hyperbolic_polygon(k, &poly);
    if (!ok) return -1;
    const double ct = std::cos(k->theta), st = std::sin(k->theta);
    for (size_t i = 0; i < poly.x.size(); ++i) {
      const double x = poly.x[i] * ct - poly.y[i] * st, y = poly.x[i] * st + poly.y[i] * ct;
      // Points are stored as offsets from origin, which create_pcurve receives separately.
      for (int c = 0; c < 3; ++c) points.push_back(x * e1[c] + y * e2[c]);
      points.push_back(poly.w[i]);
    }
    knots = poly.knots;
  }
  // This must run before the extents are read, as it may rewrite the knots.
  if (k->type == 'h' || k->type == 'p') tidy_open_conic(points, origin, knots);
  const int n = static_cast<int>(points.size() / 4);
  const double extents[2] = {knots.front(), knots.back()};
  *out = create_pcurve(702, 2, n, points.data(), knots.data(), origin, 0, extents, 0, 1, 0, 0, 0);
  return *out ? 0 : -1;
}

int string_to_pcurve(const gco_string *string, gco_pcurve **out) {
  *out = nullptr;
  const gco_segment *seg = string_first_leg_section(string);
  if (!seg) return -1;
  const int n = seg->npoints;
  std::vector<double> points(4L * n), knots(n);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) points[4 * i + c] = seg->points[3 * i + c];
    points[4 * i + 3] = 1.0;
    // Point i sits at parameter i, so 2.5 is halfway between points 2 and 3. Degree 1 needs as
    // many knots as points.
    knots[i] = i;
  }
  const double origin[3] = {0, 0, 0}, extents[2] = {0.0, n - 1.0};
  *out = create_pcurve(702, 1, n, points.data(), knots.data(), origin, 0, extents, 0, 0, 0, 0, 0);
  return *out ? 0 : -1;
}

int generator_to_pcurve(const gco_generator *g, gco_pcurve **out) {
  *out = nullptr;
  if (!g || !g->curve) return -1;
  switch (g->kind) {
    case GCO_CONIC:
      return conic_to_pcurve(static_cast<const gco_conic *>(g->curve), out);
    case GCO_STRING:
      return string_to_pcurve(static_cast<const gco_string *>(g->curve), out);
    case GCO_PCURVE: {
      auto *source = static_cast<gco_pcurve *>(g->curve);
      // The work is done on a copy, so the generator's own curve keeps its kind and knots.
      gco_pcurve *copy = copy_pcurve(&source);
      if (!copy) return -1;
      if (copy->kind == 's' || copy->kind == 'z') {
        const int nk = copy->npoints + copy->degree - 1;
        if (nk > 0 && copy->knots) {
          // New knots replace the copied ones, so the extents have to be taken again from their
          // first and last values. A cubic with 6 points has nk = 8.
          set_clamped_knots(copy->degree, nk, copy->knots);
          copy->extents[0] = copy->knots[0];
          copy->extents[1] = copy->knots[nk - 1];
        }
        copy->kind = 'n';
        copy->trim_flag = 0;
        copy->uniform = copy->rational = copy->closed = copy->iges_type = copy->planar = 0;
      }
      *out = copy;
      return 0;
    }
    default:
      return -1;
  }
}
