// Closest points on curves and analytic surfaces checked against a second
// implementation: OpenCASCADE's GeomAPI projections on the same geometry.
// The distances must agree on a table of points near each curve and around
// each surface.
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_ConicalSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pnt.hxx>

#include <random>

#include "kernel_test_util.h"

using namespace kt;

namespace {

class OcctProjection : public KernelTest {};

// The pcurve in OpenCASCADE: poles with the origin added, weights and the
// full clamped knot vector (the stored one lacks an end knot at each side).
Handle(Geom_BSplineCurve) to_occt(const gco_pcurve *pc) {
  const int n = pc->npoints, p = pc->degree, nk = n + p - 1;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double *q = pc->points + 4 * i;
    poles.SetValue(i + 1, gp_Pnt(q[0] + pc->origin[0], q[1] + pc->origin[1], q[2] + pc->origin[2]));
    weights.SetValue(i + 1, pc->rational ? q[3] : 1.0);
  }
  std::vector<double> k(nk);
  if (pc->kind == 'n')
    std::copy_n(pc->knots, nk, k.begin());
  else
    set_clamped_knots(p, nk, k.data());
  if (pc->kind == 'z')
    for (double &x : k) x /= k.back(); // a Bezier runs over 0..1
  std::vector<double> values;
  std::vector<int> mults;
  for (double x : k) {
    if (!values.empty() && std::fabs(x - values.back()) < 1e-12) {
      ++mults.back();
    } else {
      values.push_back(x);
      mults.push_back(1);
    }
  }
  ++mults.front();
  ++mults.back();
  TColStd_Array1OfReal kv(1, static_cast<int>(values.size()));
  TColStd_Array1OfInteger km(1, static_cast<int>(mults.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    kv.SetValue(static_cast<int>(i) + 1, values[i]);
    km.SetValue(static_cast<int>(i) + 1, mults[i]);
  }
  return new Geom_BSplineCurve(poles, weights, kv, km, p);
}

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
    cases.push_back({names[i], 6, pcurves[i], to_occt(pcurves[i])});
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

} // namespace
