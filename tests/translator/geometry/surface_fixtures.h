// One surface of each of the nine entity types, curved and tilted the way
// model faces are, with parameter pairs inside each one's range; shared by
// the derivative, iso-curve and inversion tests.
#pragma once

#include "kernel_test_util.h"

namespace kt {

struct SurfaceCase {
  const char *name;
  int id;
  std::vector<double> uv; // pairs inside the surface's range
};

// A bicubic B-spline net of ncols x nrows points over a gentle saddle.
inline gco_psurface *saddle_psurface(int form, int ncols, int nrows, int rational = 0) {
  std::vector<double> net;
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      const double x = c, y = r;
      const double w = rational ? 1.0 + 0.4 * ((r + c) % 2) : 1.0;
      net.insert(net.end(), {x, 0.8 * y + 0.1 * x, 0.15 * (x - 1.5) * (y - 2) + 0.05 * x * x, w});
    }
  std::vector<double> uk(ncols + 2), vk(nrows + 2);
  set_clamped_knots(3, ncols + 2, uk.data());
  set_clamped_knots(3, nrows + 2, vk.data());
  for (double &k : uk) k *= 0.5; // a knot range that is not the integers
  const double origin[3] = {1, -2, 0.5};
  return create_psurface(form, 3, 3, ncols, nrows, net.data(), 0, form == 802 ? uk.data() : nullptr,
                         form == 802 ? vk.data() : nullptr, origin, 0, 0, rational, 0, 0, 0, 0);
}

inline std::vector<SurfaceCase> nine_surfaces(Slots &s) {
  const double c[3] = {0.5, -1, 2}, x[3] = {0.6, 0.8, 0}, z[3] = {0, 0, 1};
  const double tx[3] = {0.36, 0.48, 0.8}, tz[3] = {-0.8, 0.6, 0};
  std::vector<SurfaceCase> out;
  out.push_back(
      {"psurface", s.add(7, saddle_psurface(802, 6, 5, 1)), {0.3, 0.2, 1.1, 0.9, 1.4, 0.55}});
  {
    gco_string *gen = polyline({{0, 0, 0}, {1, 2, 0}, {3, 2, 1}});
    gco_string *dir = polyline({{1, 0, 0}, {1, 1, 5}});
    out.push_back({"tabulated cylinder",
                   s.add(8, create_tcylinder(1100, 2.0, 4.0, 3, dir, 3, gen)),
                   {0.2, 2.5, 0.7, 3.9, 0.45, 3.0}});
    free_string(&gen);
    free_string(&dir);
  }
  {
    gco_string *axis = polyline({{0, 0, 0}, {0.1, 0.2, 1}});
    gco_pcurve *g =
        nurbs(2, {{1, 0, 0}, {2, 0, 1, 0.7}, {1.5, 0.2, 2}, {1, 0, 3}}, {0, 0, 0.5, 1, 1}, 1);
    gco_generator *gen = holding(6, g);
    out.push_back({"surface of revolution",
                   s.add(9, create_srevolution(1300, 0, 5.0, axis, gen)),
                   {0.2, 0.3, 0.6, 2.0, 0.9, 4.5}});
    free_string(&axis);
    free_generator(&gen);
  }
  {
    // Curve 1 runs back (jdir 1 turns it round), so the rulings do not cross.
    gco_generator *c1 = holding(
        6, nurbs(3, {{3, 0, 0}, {2, -0.5, 0.2}, {1, 0.5, 0}, {0, 0, 0}}, {0, 0, 0, 2, 2, 2}));
    gco_generator *c2 = holding(
        6, nurbs(3, {{0, 2, 1}, {1, 2.5, 1}, {2, 2, 1.5}, {3, 2.2, 1}}, {0, 0, 0, 1, 1, 1}));
    gco_string *ruling = polyline({{0, 0, 0}, {0, 2, 1}});
    out.push_back({"ruled surface",
                   s.add(10, create_rsurface(1400, 1, 0, 0, 1, ruling, c1, c2)),
                   {0.2, 0.3, 0.6, 0.8, 0.85, 0.5}});
    free_generator(&c1);
    free_generator(&c2);
    free_string(&ruling);
  }
  {
    const double org[3] = {1, 2, 3}, u[3] = {1, 0.2, 0}, v[3] = {0, 1, 0.5};
    out.push_back({"plane",
                   s.add(22, create_plane(2500, 0.1, -0.5, 1, 2.1, org, u, v)),
                   {0.5, -1.0, 3.0, 2.0, -2.0, 0.1}});
  }
  out.push_back({"cylinder",
                 s.add(31, create_cylinder(3000, 1.5, c, x, z)),
                 {0.5, 0.3, -1.0, 2.5, 2.0, 5.0}});
  out.push_back(
      {"cone", s.add(32, create_cone(3100, 1.0, 0.4, c, tx, tz)), {0.5, 0.3, -1.0, 2.5, 2.0, 5.0}});
  out.push_back(
      {"sphere", s.add(33, create_sphere(3200, 2.0, c, tx, tz)), {0.5, 0.3, -1.0, 2.5, 1.2, 5.0}});
  out.push_back(
      {"torus", s.add(34, create_torus(3300, 3.0, 1.0, c, x, z)), {0.5, 0.3, 4.0, 2.5, 2.0, 5.0}});
  return out;
}

} // namespace kt
