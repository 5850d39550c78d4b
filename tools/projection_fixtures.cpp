/*
 * Builds curve and surface records from fixed control points, weights and knots. The curves go
 * through one NURBS helper; the revolved, extruded and ruled surfaces are then made from such
 * curves together with two-point lines for their axis or direction. Helper records are freed
 * before a builder returns, leaving the caller only the result. The full list pairs each surface
 * with a type number, and the matching free function relies on that number to know what the
 * untyped pointer holds.
 */
#include "projection_fixtures.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kOrigin[3] = {0, 0, 0};

// A kind 'n' pcurve from (x, y, z) points, weights (empty: all 1) and the
// stored knots.
gco_pcurve *nurbs_curve(int degree, const std::vector<std::vector<double>> &points,
                        const std::vector<double> &weights, const std::vector<double> &knots) {
  // Four numbers per point, x y z and weight, with the coordinates not multiplied by the weight.
  // Weights, when given, need one entry per point.
  std::vector<double> flat;
  for (size_t i = 0; i < points.size(); ++i) {
    flat.insert(flat.end(), points[i].begin(), points[i].begin() + 3);
    flat.push_back(weights.empty() ? 1.0 : weights[i]);
  }
  // The stored knots number points + degree - 1, so end knots repeat degree times: seven cubic
  // points take nine knots. The extents span the whole curve.
  const double extents[2] = {knots.front(), knots.back()};
  return create_pcurve(702, degree, static_cast<int>(points.size()), flat.data(), knots.data(),
                       kOrigin, 0, extents, 0, weights.empty() ? 0 : 1, 0, 0, 0);
}

gco_string *line(const std::vector<double> &a, const std::vector<double> &b) {
  const double p[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
  return create_string(301, 2, p, 304);
}

// Takes over the record: it is freed here through the local pointer, so the caller's own pointer
// must not be used afterwards.
gco_generator *hold(int kind, void *record) {
  gco_generator *g = create_generator(1200, kind, &record);
  free_generator_record(kind, &record);
  return g;
}

// Consumes the generator curve through hold(). The angles are in radians.
gco_srevolution *revolve_about_z(gco_pcurve *generator, double start, double end) {
  gco_string *axis = line({0, 0, 0}, {0, 0, 1});
  gco_generator *g = hold(6, generator);
  gco_srevolution *sr = create_srevolution(1300, start, end, axis, g);
  free_string(&axis);
  free_generator(&g);
  return sr;
}

} // namespace

gco_pcurve *projection_cubic(bool rational) {
  // The double knot at 0.5 lowers the cubic's continuity there to the first derivative.
  return nurbs_curve(
      3, {{0, 0, 0}, {1, 2, 1}, {2, -1, 0}, {3, 1, 2}, {4, 3, -1}, {5, 0, 0}, {6, 1, 1}},
      rational ? std::vector<double>{1, 2, 0.5, 1, 1.5, 1, 1} : std::vector<double>{},
      {0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1});
}

gco_pcurve *projection_circle() {
  // e1 and e2 are perpendicular unit vectors, so the curve is a true circle and not an ellipse;
  // the factor 2 below is its radius.
  const double c[3] = {0.5, 1, -0.3}, e1[3] = {0.6, 0.8, 0}, e2[3] = {-0.48, 0.36, 0.8};
  const double xs[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, ys[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  std::vector<std::vector<double>> points;
  std::vector<double> weights;
  // Even points lie on the circle, the first at (1.7, 2.6, -0.3); odd ones are corners of the
  // square around it and need weight cos 45 degrees for exact arcs.
  for (int i = 0; i < 9; ++i) {
    points.push_back({c[0] + 2 * (xs[i] * e1[0] + ys[i] * e2[0]),
                      c[1] + 2 * (xs[i] * e1[1] + ys[i] * e2[1]),
                      c[2] + 2 * (xs[i] * e1[2] + ys[i] * e2[2])});
    weights.push_back(i % 2 ? std::sqrt(0.5) : 1.0);
  }
  // Each double knot ends a quarter turn, an arc of three control points.
  return nurbs_curve(2, points, weights, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1});
}

gco_psurface *projection_patch(bool rational) {
  std::vector<double> net;
  // The u index j runs fastest, so point (j, k) is number j + 7k. The rational weights range from
  // 0.6 to 2.1; point (1, 1) has 0.85.
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 7; ++j)
      net.insert(net.end(), {1.5 * j + 0.2 * std::sin(k), 1.3 * k + 0.15 * std::cos(j),
                             1.2 * std::sin(1.1 * j) * std::cos(0.9 * k),
                             rational ? 0.6 + 0.25 * ((3 * j + 5 * k) % 7) : 1.0});
  const double uk[9] = {0, 0, 0, .2, .45, .7, 1, 1, 1}, vk[8] = {0, 0, 0, .3, .6, 1, 1, 1};
  return create_psurface(802, 3, 3, 7, 6, net.data(), 0, uk, vk, kOrigin, 0, 0, rational ? 1 : 0, 0,
                         0, 0, 0);
}

gco_psurface *projection_sphere() {
  const double c[3] = {1, -1, 0.5}, R = 2, h = std::sqrt(0.5);
  const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  // r and z trace a half circle from pole to pole, and each weight is the product of both
  // directions' weights, 0.5 where two corners meet. Where r is 0 all nine points of the row
  // coincide, at (1, -1, -1.5) for the first pole.
  const double r[5] = {0, 1, 1, 1, 0}, z[5] = {-1, -1, 0, 1, 1}, wv[5] = {1, h, 1, h, 1};
  std::vector<double> net;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 9; ++i)
      net.insert(net.end(), {c[0] + R * r[j] * cx[i], c[1] + R * r[j] * cy[i], c[2] + R * z[j],
                             (i % 2 ? h : 1.0) * wv[j]});
  const double uk[10] = {0, 0, .25, .25, .5, .5, .75, .75, 1, 1}, vk[6] = {0, 0, .5, .5, 1, 1};
  return create_psurface(802, 2, 2, 9, 5, net.data(), 0, uk, vk, kOrigin, 0, 0, 1, 0, 0, 0, 0);
}

gco_srevolution *projection_revolved(bool rational) {
  // With positive weights and every control point at x of 1.5 or more, the generator stays clear
  // of the axis and makes no pole.
  return revolve_about_z(
      nurbs_curve(3, {{2, 0, 0}, {3, 0, 1}, {1.5, 0, 2}, {2.5, 0, 3}, {2, 0, 4}},
                  rational ? std::vector<double>{1, 2, 0.5, 1.5, 1} : std::vector<double>{},
                  {0, 0, 0, .5, 1, 1, 1}),
      0, 2 * kPi);
}

gco_srevolution *projection_capsule() {
  // Both end points have x = 0 and collapse to poles. The turn stops about 1.78 radians short of a
  // full one, leaving two open side edges.
  return revolve_about_z(
      nurbs_curve(3, {{0, 0, 0}, {1, 0, 0.2}, {2, 0, 1}, {2, 0, 2}, {1, 0, 3}, {0, 0, 3.5}}, {},
                  {0, 0, 0, .3, .7, 1, 1, 1}),
      0, 4.5);
}

gco_tcylinder *projection_extruded(bool rational) {
  // The curve goes to create_tcylinder directly, not through hold(), so it is still this
  // function's to free.
  gco_pcurve *g =
      nurbs_curve(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1.5, 0}},
                  rational ? std::vector<double>{1, .6, 1.8, 1, .7, 1} : std::vector<double>{},
                  {0, 0, 0, .3, .6, 1, 1, 1});
  // The direction leans 0.5 in y over a rise of 3, so the sweep is oblique to the curve's plane z
  // = 0.
  gco_string *dir = line({0, 0, 0}, {0, 0.5, 3});
  gco_tcylinder *tc = create_tcylinder(1100, 0, 1, 3, dir, 6, g);
  free_string(&dir);
  free_pcurve(&g);
  return tc;
}

gco_rsurface *projection_ruled(bool rational) {
  // This rail is never rational; the flag changes only the second one.
  gco_generator *c1 = hold(
      6, nurbs_curve(3, {{0, 0, 0}, {1, 1, 0.5}, {2, -1, 0}, {3, 0.5, 1}}, {}, {0, 0, 0, 1, 1, 1}));
  gco_generator *c2 = hold(
      6, nurbs_curve(3, {{0, 3, 1}, {1.2, 3.5, 2}, {2, 2.5, 0.5}, {2.6, 3.2, 1.5}, {3.2, 3, 1}},
                     rational ? std::vector<double>{1, 2, 0.7, 1.4, 1} : std::vector<double>{},
                     {0, 0, 0, .4, 1, 1, 1}));
  // Joins the start points of the two rails.
  gco_string *ruling = line({0, 0, 0}, {0, 3, 1});
  gco_rsurface *rs = create_rsurface(1400, 0, 0, 0, 1, ruling, c1, c2);
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
  return rs;
}

std::vector<projection_surface> projection_surfaces() {
  std::vector<projection_surface> out;
  // The plain kinds come first, then their rational twins, then the two surfaces with a single
  // form: ten in all. Each number must match the record beside it, because freeing casts by it.
  for (bool rational : {false, true}) {
    const std::string r = rational ? "rational " : "";
    out.push_back({r + "patch", 7, projection_patch(rational)});
    out.push_back({r + "revolved cubic", 9, projection_revolved(rational)});
    out.push_back({r + "extruded cubic", 8, projection_extruded(rational)});
    out.push_back({r + "ruled surface", 10, projection_ruled(rational)});
  }
  out.push_back({"rational sphere", 7, projection_sphere()});
  out.push_back({"capsule", 9, projection_capsule()});
  return out;
}

void free_projection_surface(projection_surface &s) {
  switch (s.type) {
    case 7:
      free_psurface(reinterpret_cast<gco_psurface **>(&s.body));
      break;
    case 8:
      free_tcylinder(reinterpret_cast<gco_tcylinder **>(&s.body));
      break;
    case 9:
      free_srevolution(reinterpret_cast<gco_srevolution **>(&s.body));
      break;
    case 10:
      free_rsurface(reinterpret_cast<gco_rsurface **>(&s.body));
      break;
  }
  // Cleared so that the entry keeps no pointer to the freed record.
  s.body = nullptr;
}
