// Points with both first derivatives on all nine surface types, checked
// against central differences of the point evaluators.
#include "surface_fixtures.h"

using namespace kt;

namespace {

// Each surface is evaluated for nine doubles per parameter pair: the point, then dP/du, then
// dP/dv. The first test holds these against the point evaluator and its central differences for
// the shared set of surfaces plus another ruled one. The others check hand-computed values where
// the turning derivative vanishes, the reversal of a ruled surface's first curve, and the return
// codes and message texts of failing calls.
class SurfaceDerivs : public KernelTest {};

TEST_F(SurfaceDerivs, EveryTypeAgreesWithFiniteDifferences) {
  Slots s;
  std::vector<SurfaceCase> cases = nine_surfaces(s);
  // A ruled surface between a string of three points and a conic.
  gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {1.5, 0.5, 0}, {3, 0, 0.5}}));
  // The matrix turns the arc out of the xy plane into the plane y = 1.
  const double o[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0}, centre[3] = {1.5, 1.0, 0};
  gco_generator *c2 = holding(2, create_conic(200, centre, 1.5, 0.2, 2.9, o));
  gco_string *ruling = polyline({{0, 0, 0}, {0, 2, 1}});
  cases.push_back({"ruled surface on a string and an arc",
                   s.add(10, create_rsurface(1400, 0, 0, 0, 1, ruling, c1, c2)),
                   {0.2, 0.3, 0.6, 0.8, 0.85, 0.5}});
  // Released before the surface is evaluated, so the test relies on the surface not needing the
  // caller's handles any more.
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
  for (const SurfaceCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.uv.size() / 2);
    // The nine extra doubles hold -7 as a guard behind the results; the first of them reveals a
    // write past the end.
    std::vector<double> e(9 * n + 9, -7.0), p(3 * n);
    ASSERT_EQ(eval_surface_derivs(s.data(), c.id, n, c.uv.data(), e.data()), 0);
    EXPECT_EQ(e[9 * n], -7.0) << "nine doubles per pair, no more";
    ASSERT_EQ(eval_surface_points(s.data(), c.id, n, c.uv.data(), p.data()), 0);
    // The step balances two errors: truncation grows with h squared, while rounding grows as h
    // shrinks. Both stay well below the 1e-6 allowed, and the pairs lie far enough inside their
    // ranges for the step not to leave them.
    const double h = 1e-6;
    for (int i = 0; i < n; ++i) {
      expect_point(&e[9 * i], &p[3 * i], 1e-12, "point");
      for (int d = 0; d < 2; ++d) {
        double plus[2] = {c.uv[2 * i], c.uv[2 * i + 1]}, minus[2] = {plus[0], plus[1]};
        plus[d] += h;
        minus[d] -= h;
        double a[3], b[3], fd[3];
        ASSERT_EQ(eval_surface_points(s.data(), c.id, 1, plus, a), 0);
        ASSERT_EQ(eval_surface_points(s.data(), c.id, 1, minus, b), 0);
        for (int k = 0; k < 3; ++k) fd[k] = (a[k] - b[k]) / (2 * h);
        // The offset is 3 for dP/du and 6 for dP/dv.
        expect_point(&e[9 * i + 3 + 3 * d], fd, 1e-6, d == 0 ? "dP/du" : "dP/dv");
      }
    }
  }
}

TEST_F(SurfaceDerivs, PolesApexAndAxisHaveNoTurningDerivative) {
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  gco_sphere *sp = create_sphere(3200, 2.0, c, x, z);
  gco_cone *co = create_cone(3100, 1.0, 0.5, c, x, z);
  gco_string *axis = polyline({{0, 0, 0}, {0, 0, 1}});
  gco_generator *g = holding(3, polyline({{0, 0, 0}, {1, 0, 1}}));
  gco_srevolution *sr = create_srevolution(1300, 0, 2 * kPi, axis, g);
  double e[9];
  // The cone's radius is 1 + u sin(0.5), which reaches zero at u = -1 / sin(0.5), about -2.09. The
  // generator starts on the axis, so u = 0 gives a circle of radius zero there.
  const double pole[2] = {kPi / 2, 1.0}, apex[2] = {-1.0 / std::sin(0.5), 2.0}, on_axis[2] = {0, 1};
  ASSERT_EQ(eval_sphere_derivs(sp, 1, pole, e), 0);
  expect_point(e, {0, 0, 2}, 1e-15);
  // The second parameter turns around the axis, and at the pole its circle has shrunk to a point.
  expect_point(e + 6, {0, 0, 0}, 1e-15);
  ASSERT_EQ(eval_cone_derivs(co, 1, apex, e), 0);
  expect_point(e + 6, {0, 0, 0}, 1e-14);
  ASSERT_EQ(eval_srev_derivs(sr, 1, on_axis, e), 0);
  expect_point(e + 6, {0, 0, 0}, 1e-15);
  const double flat[3] = {0, 0, 0};
  // With angle 0 the radius stays 1 for every u, so all nine values must match the cylinder's.
  gco_cone *straight = create_cone(3100, 1.0, 0.0, flat, x, z);
  gco_cylinder *cy = create_cylinder(3000, 1.0, flat, x, z);
  double a[9], b[9];
  const double uv[2] = {0.7, 2.2};
  ASSERT_EQ(eval_cone_derivs(straight, 1, uv, a), 0);
  ASSERT_EQ(eval_cylinder_derivs(cy, 1, uv, b), 0);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], b[k], 1e-15) << "a cone of angle 0 is the cylinder";
  free_sphere(&sp);
  free_cone(&co);
  free_cone(&straight);
  free_cylinder(&cy);
  free_srevolution(&sr);
  free_string(&axis);
  free_generator(&g);
}

TEST_F(SurfaceDerivs, RuledSurfaceWithJdirRunsBackAlongCurveOne) {
  gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {2, 0, 0}}));
  gco_generator *c2 = holding(3, polyline({{0, 1, 0}, {2, 1, 0}}));
  gco_string *ruling = polyline({{0, 0, 0}, {0, 1, 0}});
  // The second argument is jdir. With 1, u = 0 lies at (2, 0, 0) on curve 1 but at (0, 1, 0) on
  // curve 2, and halfway between them is (1, 0.5, 0). Unreversed it would be (0, 0.5, 0).
  gco_rsurface *rs = create_rsurface(1400, 1, 0, 0, 1, ruling, c1, c2);
  const double uv[2] = {0, 0.5};
  double e[9];
  ASSERT_EQ(eval_rsurface_derivs(rs, 1, uv, e), 0);
  expect_point(e, {1, 0.5, 0}, 1e-15, "between the end of curve 1 and the start of curve 2");
  const double at_rail[2] = {0, 0};
  ASSERT_EQ(eval_rsurface_derivs(rs, 1, at_rail, e), 0);
  // At v = 0 only curve 1 counts; it is 2 long and run backwards over a unit range.
  expect_point(e + 3, {-2, 0, 0}, 1e-12, "back along curve 1");
  free_rsurface(&rs);
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
}

TEST_F(SurfaceDerivs, FailuresAndTheirMessages) {
  Slots s;
  const int point = s.add(1, create_point(100, 1.0, 2.0, 3.0));
  double e[9], uv[2] = {0, 0};
  EXPECT_EQ(eval_surface_derivs(s.data(), point, 1, uv, e), -1);
  // Has to come first, while no other failure has written a message.
  EXPECT_EQ(messages(), "") << "a type that is not a surface fails quietly";

  gco_string *gen = polyline({{0, 0, 0}, {0, 2, 0}});
  gco_string *dir = polyline({{1, 0, 0}, {1, 0, 5}});
  // Both bounds are 2.0, so the parameter range has no length.
  gco_tcylinder *tc = create_tcylinder(1100, 2.0, 2.0, 3, dir, 3, gen);
  EXPECT_EQ(eval_tcyl_derivs(tc, 1, uv, e), -1) << "equal bounds make no range";
  EXPECT_NE(messages().find("make no range"), std::string::npos);
  free_tcylinder(&tc);

  gco_psurface *ps = saddle_psurface(802, 5, 5);
  ps->kind = 'q';
  EXPECT_EQ(eval_psurface_derivs(ps, 1, uv, e), -1);
  EXPECT_NE(messages().find("  Unsupported surface\n"), std::string::npos);
  // Puts the supported kind back, so that the next failure comes from the parameter and not from
  // the kind.
  ps->kind = 'n';
  // Five columns of degree 3 give two knot intervals, and the fixture halves the knots, so u runs
  // from 0 to 1 and 100 is far outside.
  const double far[2] = {100.0, 0.5};
  EXPECT_EQ(eval_psurface_derivs(ps, 1, far, e), -1);
  const std::string text = messages();
  EXPECT_NE(text.find("  Failure to evaluate u basis values for u = 100.000000, v = 0.500000 on "
                      "nsurface\n"),
            std::string::npos);
  EXPECT_NE(text.find("  u limits for surface are 0.000000, 1.000000\n"), std::string::npos);

  // A point has no parameter range, so it cannot serve as a generator curve.
  gco_generator *point_gen = holding(1, create_point(100, 0.0, 0.0, 0.0));
  double a, b;
  EXPECT_EQ(get_generator_extents(point_gen, &a, &b), -1);
  EXPECT_NE(messages().find("- unsupported generator curve type 1\n"), std::string::npos);
  free_generator(&point_gen);
  free_psurface(&ps);
  free_string(&gen);
  free_string(&dir);
}

} // namespace
