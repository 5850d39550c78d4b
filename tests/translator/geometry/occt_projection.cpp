// Closest points on curves and analytic surfaces checked against a second
// implementation: OpenCASCADE's GeomAPI projections on the same geometry.
// The distances must agree on a table of points near each curve and around
// each surface.
#include <Geom_Circle.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_ConicalSurface.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pnt.hxx>

#include <random>

#include "kernel_test_util.h"
#include "occt_geometry.h"
#include "projection_fixtures.h"

using namespace kt;

namespace {

class OcctProjection : public KernelTest {};

struct occt_curve_case {
  const char *name;
  int type;
  void *body;
  Handle(Geom_Curve) occt;
};

TEST_F(OcctProjection, CurveDistancesAgree) {
  Slots slots;
  std::vector<occt_curve_case> cases;
  const std::vector<gco_pcurve *> pcurves = {
      nurbs(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 0}, {6, 1, -1}, {7, 3, 0}},
            {0, 0, 0, 1, 2, 3, 3, 3}, 0, {10, -5, 2}),
      nurbs(2,
            {{1, 0, 0, 1},
             {1, 1, 0, std::sqrt(0.5)},
             {0, 1, 0, 1},
             {-1, 1, 0, std::sqrt(0.5)},
             {-1, 0, 0, 1}},
            {0, 0, 1, 1, 2, 2}, 1),
      integer_pcurve(700, 2, {{0, 0, 0}, {2, 3, 0}, {4, -1, 1}, {6, 2, 0}}),
      integer_pcurve(701, 3, {{0, 0, 0}, {1, 4, 0}, {3, -2, 0}, {4, 1, 2}}),
  };
  const char *names[] = {"cubic nurbs", "rational circle", "bspline", "bezier"};
  for (size_t i = 0; i < pcurves.size(); ++i)
    cases.push_back({names[i], 6, pcurves[i], occt_geometry::curve(pcurves[i])});
  const double c[3] = {1, 2, -1};
  cases.push_back(
      {"arc", 2, create_conic(200, c, 2.5, 0.3, 4.0, kIdentity),
       new Geom_Circle(gp_Ax2(gp_Pnt(1, 2, -1), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), 2.5)});
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> unit(0.05, 0.95), side(-1, 1);
  for (occt_curve_case &k : cases) {
    SCOPED_TRACE(k.name);
    const int id = slots.add(k.type, k.body);
    double lo, hi;
    ASSERT_EQ(get_curve_extents(slots.data(), id, &lo, &hi), 0);
    for (int n = 0; n < 25; ++n) {
      const double t = lo + unit(rng) * (hi - lo);
      double q[3];
      ASSERT_EQ(eval_curve_points(slots.data(), id, 1, &t, 0, q), 0);
      const double p[3] = {q[0] + 0.2 * side(rng), q[1] + 0.2 * side(rng), q[2] + 0.2 * side(rng)};
      double foot[3], u, d;
      ASSERT_EQ(project_point_to_curve(slots.data(), id, p, foot, &u, &d), 0);
      const double olo = k.type == 6 && static_cast<gco_pcurve *>(k.body)->kind == 'z' ? 0 : lo;
      const double ohi = k.type == 6 && static_cast<gco_pcurve *>(k.body)->kind == 'z' ? 1 : hi;
      GeomAPI_ProjectPointOnCurve ref(gp_Pnt(p[0], p[1], p[2]), k.occt, olo, ohi);
      ASSERT_GT(ref.NbPoints(), 0);
      EXPECT_NEAR(d, ref.LowerDistance(), 1e-7) << p[0] << " " << p[1] << " " << p[2];
      const gp_Pnt f = ref.NearestPoint();
      const double of[3] = {f.X(), f.Y(), f.Z()};
      expect_point(foot, of, 1e-5);
    }
  }
}

TEST_F(OcctProjection, AnalyticSurfaceDistancesAgree) {
  const double c[3] = {0.5, -1, 2}, x[3] = {0.6, 0.8, 0}, z[3] = {0, 0, 1};
  const gp_Ax3 frame(gp_Pnt(c[0], c[1], c[2]), gp_Dir(z[0], z[1], z[2]), gp_Dir(x[0], x[1], x[2]));
  Slots slots;
  // The cone's formula takes the generator line on the point's side of the
  // axis, so its points stay near the nappe a face lies on; the others are
  // taken anywhere around the surface.
  const struct {
    const char *name;
    int id;
    Handle(Geom_Surface) occt;
    bool anywhere;
  } cases[] = {
      {"cylinder", slots.add(31, create_cylinder(3000, 1.5, c, x, z)),
       new Geom_CylindricalSurface(frame, 1.5), true},
      {"sphere", slots.add(33, create_sphere(3200, 2.0, c, x, z)),
       new Geom_SphericalSurface(frame, 2.0), true},
      {"torus", slots.add(34, create_torus(3300, 3.0, 1.0, c, x, z)),
       new Geom_ToroidalSurface(frame, 3.0, 1.0), true},
      {"cone", slots.add(32, create_cone(3100, 1.0, 0.4, c, x, z)),
       new Geom_ConicalSurface(frame, 0.4, 1.0), false},
  };
  std::mt19937 rng(45);
  std::uniform_real_distribution<double> box(-4, 4), along(0, 2), turn(-kPi, kPi), off(-0.5, 0.5);
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    for (int n = 0; n < 40; ++n) {
      double p[3] = {c[0] + box(rng), c[1] + box(rng), c[2] + box(rng)};
      if (!k.anywhere) {
        const double at[2] = {along(rng), turn(rng)};
        double e[9], normal[3];
        ASSERT_EQ(eval_surface_derivs(slots.data(), k.id, 1, at, e), 0);
        vec_cross(e + 3, e + 6, normal);
        vec_normalise(normal);
        const double h = off(rng);
        for (int a = 0; a < 3; ++a) p[a] = e[a] + h * normal[a];
      }
      double values[9], uv[2];
      ASSERT_EQ(project_point_to_surface(p, slots.data(), k.id, 1e-8, 0, 0, values, uv), 0);
      GeomAPI_ProjectPointOnSurf ref(gp_Pnt(p[0], p[1], p[2]), k.occt);
      ASSERT_GT(ref.NbPoints(), 0);
      EXPECT_NEAR(distance(values, p), ref.LowerDistance(), 1e-7)
          << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

// Rational curves and surfaces and the surfaces generated from curves
// (tools/projection_fixtures.h), with points near them and 20 units off:
// the kernel's distance is never longer than OpenCASCADE's (which may miss
// the least one far from a surface, and finds only feet where the entity is
// square to the point), and its foot is the entity's point at the
// parameters it returns.
TEST_F(OcctProjection, RationalAndGeneratedEntitiesAsOpenCascadeProjects) {
  Slots slots;
  std::vector<std::pair<std::string, int>> ids;
  ids.push_back({"cubic", slots.add(6, projection_cubic(false))});
  ids.push_back({"rational cubic", slots.add(6, projection_cubic(true))});
  ids.push_back({"rational circle", slots.add(6, projection_circle())});
  for (projection_surface &f : projection_surfaces())
    ids.push_back({f.name, slots.add(f.type, f.body)});
  std::mt19937 rng(1973);
  std::uniform_real_distribution<double> unit(0, 1), side(-1, 1), lift(0, 0.5);
  for (const auto &[name, id] : ids) {
    SCOPED_TRACE(name);
    const int type = slots.data()[id].header->type;
    void *body = slots.data()[id].body;
    GeomAPI_ProjectPointOnCurve on_curve;
    GeomAPI_ProjectPointOnSurf on_surface;
    gco_param_box box{0, 0, 1, 1};
    if (type == 6) {
      get_pcurve_extents(static_cast<gco_pcurve *>(body), &box.umin, &box.umax);
      on_curve.Init(occt_geometry::curve(static_cast<gco_pcurve *>(body)), box.umin, box.umax);
    } else {
      get_surface_param_box(slots.data(), id, &box);
      const occt_geometry::bounded_surface b = occt_geometry::bounded(type, body);
      on_surface.Init(b.surface, b.umin, b.umax, b.vmin, b.vmax, 1e-7);
    }
    for (int n = 0; n < 24; ++n) {
      const double at[2] = {box.umin + unit(rng) * (box.umax - box.umin),
                            box.vmin + unit(rng) * (box.vmax - box.vmin)};
      double q[3], d[3] = {side(rng), side(rng), side(rng)};
      if (type == 6)
        ASSERT_EQ(eval_curve_points(slots.data(), id, 1, at, 0, q), 0);
      else
        ASSERT_EQ(eval_surface_points(slots.data(), id, 1, at, q), 0);
      vec_normalise(d);
      const double off = n % 2 ? 20.0 : lift(rng);
      const double p[3] = {q[0] + off * d[0], q[1] + off * d[1], q[2] + off * d[2]};
      const gp_Pnt target(p[0], p[1], p[2]);
      double foot[9], uv[2] = {0, 0}, dist, again[3], reference;
      if (type == 6) {
        ASSERT_EQ(
            project_point_to_pcurve(static_cast<gco_pcurve *>(body), p, 1e-7, foot, uv, &dist), 0);
        ASSERT_EQ(eval_curve_points(slots.data(), id, 1, uv, 0, again), 0);
        // OpenCASCADE gives the feet where the curve is square to the point;
        // an end nearer than all of them is the nearest point.
        on_curve.Perform(target);
        double ends[6];
        const double range[2] = {box.umin, box.umax};
        ASSERT_EQ(eval_curve_points(slots.data(), id, 2, range, 0, ends), 0);
        reference = std::min(distance(ends, p), distance(ends + 3, p));
        if (on_curve.NbPoints() > 0) reference = std::min(reference, on_curve.LowerDistance());
      } else {
        ASSERT_EQ(project_point_to_surface(p, slots.data(), id, 1e-7, 0, 1, foot, uv), 0);
        ASSERT_EQ(eval_surface_points(slots.data(), id, 1, uv, again), 0);
        dist = distance(foot, p);
        // Where no foot of OpenCASCADE's is square to the point, the
        // nearest point is on an edge of the ranges: nothing to compare.
        on_surface.Perform(target);
        reference = on_surface.NbPoints() > 0 ? on_surface.LowerDistance() : dist;
      }
      expect_point(foot, again, 1e-9, "the point at the parameters");
      EXPECT_LE(dist, reference + 1e-6) << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

} // namespace
