// The projection of edge samples onto surfaces checked against a second
// implementation: OpenCASCADE's GeomAPI_ProjectPointOnSurf on the same
// cylinders, spheres and tori. Each point of a table around the surface must
// land at the distance OpenCASCADE finds, on the surface at the uv returned.
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pnt.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gco_fixtures.h"
#include "repair_internal.h"
#include "rk_geometry.h"
#include "rk_shell.h"

namespace {

struct surface_case {
  const char *what;
  int type;
  void *body;
  Handle(Geom_Surface) reference;
};

// A ring of points at several heights and distances from the z axis, in the
// order an edge would visit them.
std::vector<double> point_table() {
  std::vector<double> p;
  for (double z : {-1.5, 0.3, 1.2})
    for (double r : {3.0, 6.5, 11.0})
      for (int k = 0; k < 12; ++k) {
        const double a = 0.1 + k * std::acos(-1.0) / 6;
        p.insert(p.end(), {r * std::cos(a), r * std::sin(a), z});
      }
  return p;
}

TEST(OcctProjection, SamplesLandWhereOpenCascadeFindsTheSurface) {
  model_unit_factor = 1.0;
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const gp_Ax3 frame(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
  surface_case cases[] = {
      {"cylinder", 31, create_cylinder(3000, 5, o, x, z), new Geom_CylindricalSurface(frame, 5)},
      {"sphere", 33, create_sphere(3200, 5, o, x, z), new Geom_SphericalSurface(frame, 5)},
      {"torus", 34, create_torus(3300, 8, 2, o, x, z), new Geom_ToroidalSurface(frame, 8, 2)},
  };
  const std::vector<double> points = point_table();
  const int n = static_cast<int>(points.size() / 3);
  for (surface_case &c : cases) {
    SCOPED_TRACE(c.what);
    gco_block block{};
    gco_fixture_design(&block, c.what);
    const int s = gco_fixture_add(&block, c.type, c.body, 'g');
    std::vector<double> frames(9 * n), uv(2 * n);
    const int r =
        project_points_to_surface(points.data(), n, block.slots, s, 1e-9, frames.data(), uv.data());
    if (r != 0) {
      double f[9], w[2] = {0, 0};
      const bool built =
          project_point_to_surface(points.data(), block.slots, s, 1e-9, 0, 0, f, w) != RK_NOT_BUILT;
      free_gco_block(&block);
      if (!built) GTEST_SKIP() << "the projection onto surfaces is not built";
      FAIL() << "the projection failed";
    }
    for (int i = 0; i < n; ++i) {
      const double *p = &points[3 * i];
      GeomAPI_ProjectPointOnSurf reference(gp_Pnt(p[0], p[1], p[2]), c.reference);
      ASSERT_GT(reference.NbPoints(), 0);
      double d[3], on[3];
      vec_subtract(p, &frames[9 * i], d);
      EXPECT_NEAR(vec_length(d), reference.LowerDistance(), 1e-6) << i;
      ASSERT_EQ(eval_surface_points(block.slots, s, 1, &uv[2 * i], on), 0);
      vec_subtract(on, &frames[9 * i], d);
      EXPECT_LT(vec_length(d), 1e-9) << i;
    }
    free_gco_block(&block);
  }
}

} // namespace
