// Surface evaluation by entity type, parameter boxes, closure and
// degeneracy.
#include "kernel_test_util.h"

using namespace kt;

namespace {

class Surface : public KernelTest {};

// Shared frame for the analytic surfaces: the centre line runs along z and the angle is measured
// from x, so the angle 0 lies on the +x side.
const double kOrigin[3] = {0, 0, 0}, kX[3] = {1, 0, 0}, kZ[3] = {0, 0, 1};

// The bounds are both minima, then both maxima, not a u range followed by a v range: (0, 0, 1, 2)
// means u from 0 to 1 and v from 0 to 2.
void expect_box(const gco_param_box &b, double umin, double vmin, double umax, double vmax,
                double tol = 1e-12) {
  EXPECT_NEAR(b.umin, umin, tol);
  EXPECT_NEAR(b.vmin, vmin, tol);
  EXPECT_NEAR(b.umax, umax, tol);
  EXPECT_NEAR(b.vmax, vmax, tol);
}

// A bicubic-by-quadratic net of 4 x 3 points, gently curved.
gco_psurface *sample_psurface(int form, int uclosed = 0) {
  std::vector<double> net;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // Each point is x, y, z, weight, with u running along a row. Column 1 has weight 1.1, so a
      // test that needs unit weights must reset them first.
      net.insert(net.end(),
                 {double(c), double(r), 0.3 * c * r - 0.2 * r * r, 1.0 + 0.1 * (c == 1)});
    }
  // The knot count is points + degree - 1: 4 + 3 - 1 = 6 in u and 3 + 2 - 1 = 4 in v. With no
  // inner knots the surface is one span over 0 to 1 both ways.
  const double uk[6] = {0, 0, 0, 1, 1, 1}, vk[4] = {0, 0, 1, 1};
  return create_psurface(form, 3, 2, 4, 3, net.data(), 0, uk, vk, kOrigin, 0, 0, 0, uclosed, 0, 0,
                         0);
}

TEST_F(Surface, CountZeroWritesNothing) {
  Slots s;
  const int ids[] = {s.add(7, sample_psurface(802)),
                     s.add(22, create_plane(-1, 0, 0, 0, 0, nullptr, nullptr, nullptr)),
                     s.add(31, create_cylinder(-1, 0, nullptr, nullptr, nullptr)),
                     s.add(9, create_srevolution(-1, 0, 0, nullptr, nullptr)),
                     s.add(8, create_tcylinder(-1, 0, 0, 0, nullptr, 0, nullptr)),
                     s.add(10, create_rsurface(-1, 0, 0, 0, 0, nullptr, nullptr, nullptr))};
  // The parameters passed below are null, so a count of zero has to return before reading them,
  // and the sevens show that the output stayed untouched.
  double p[3] = {7, 7, 7};
  for (int id : ids) EXPECT_EQ(eval_surface_points(s.data(), id, 0, nullptr, p), 0) << id;
  EXPECT_EQ(p[0], 7.0);
}

TEST_F(Surface, NotASurfaceGivesMinusOneQuietly) {
  Slots s;
  const int conic = s.add(2, create_conic(-1, nullptr));
  const double uv[2] = {0, 0};
  double p[3];
  EXPECT_EQ(eval_surface_points(s.data(), conic, 1, uv, p), -1);
  EXPECT_EQ(messages().find("ERROR"), std::string::npos);
}

TEST_F(Surface, ParallelFrameIsRefused) {
  // The two axes are parallel but of different length, so no perpendicular direction is left to
  // measure the angle from, and comparing the components for equality would not notice it.
  gco_cylinder cyl{31, 1.0, {0, 0, 0}, {0, 0, 2}, {0, 0, 1}};
  const double uv[2] = {0, 0};
  double p[3] = {7, 7, 7};
  EXPECT_EQ(eval_cylinder_points(&cyl, 1, uv, p), -1);
  EXPECT_EQ(p[0], 7.0);
}

TEST_F(Surface, SpherePolesForEveryLongitude) {
  gco_sphere *sp = create_sphere(3200, 2.0, kOrigin, kX, kZ);
  for (double v : {0.0, 1.0, 4.0}) {
    const double uv[4] = {kPi / 2, v, -kPi / 2, v};
    double p[6];
    ASSERT_EQ(eval_sphere_points(sp, 2, uv, p), 0);
    // The cosine of the rounded pi / 2 is about 6e-17, so at radius 2 the point is some 1.2e-16
    // off the axis, well within the tolerance.
    expect_point(p, {0, 0, 2}, 1e-15);
    expect_point(p + 3, {0, 0, -2}, 1e-15);
  }
  free_sphere(&sp);
}

TEST_F(Surface, RuledSurfaceWithJdirJoinsStartToEnd) {
  gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {1, 0, 0}}));
  gco_generator *c2 = holding(3, polyline({{0, 1, 0}, {1, 1, 1}}));
  gco_string *ruling = polyline({{0, 0, 0}, {0, 1, 0}});
  gco_rsurface *rs = create_rsurface(1400, 1, 0, 0, 1, ruling, c1, c2);
  const double uv[4] = {0, 0, 0, 1};
  double p[6];
  ASSERT_EQ(eval_rsurface_points(rs, 2, uv, p), 0);
  // At u = 0 curve 1 is at its end while curve 2 is at its start, so the ruling joins (1, 0, 0) to
  // (0, 1, 0). Run in its own direction, curve 1 would give (0, 0, 0) here.
  expect_point(p, {1, 0, 0}, 0, "the end of curve 1");
  expect_point(p + 3, {0, 1, 0}, 0, "the start of curve 2");
  free_rsurface(&rs);
  // Freeing the surface leaves the curves and the ruling to the caller, so each is freed here by
  // itself.
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
}

TEST_F(Surface, TabulatedCylinderMovesTheGeneratorByTheDirectrix) {
  gco_string *gen = polyline({{0, 0, 0}, {0, 2, 0}});
  gco_string *dir = polyline({{1, 0, 0}, {1, 0, 5}});
  gco_tcylinder *tc = create_tcylinder(1100, 2.0, 4.0, 3, dir, 3, gen);
  // The bounds 2 and 4 map v onto the directrix: v = 2 is its start and v = 3 its middle, (1, 0,
  // 2.5). That position itself, not its distance from the start, is added to the generator's point
  // (0, 1, 0), giving (1, 1, 0) and (1, 1, 2.5).
  const double uv[4] = {0.5, 2.0, 0.5, 3.0};
  double p[6];
  ASSERT_EQ(eval_tcyl_points(tc, 2, uv, p), 0);
  expect_point(p, {1, 1, 0}, 0);
  expect_point(p + 3, {1, 1, 2.5}, 1e-15);
  // Equal bounds leave nothing to divide v's offset by, so the evaluation must refuse them.
  tc->high_bound = tc->low_bound;
  EXPECT_EQ(eval_tcyl_points(tc, 2, uv, p), -1);
  EXPECT_NE(messages().find("Tcyl bounds 2.000000 and 2.000000 make no range"), std::string::npos);
  free_tcylinder(&tc);
  // One segment with three points is not the plain two-point line used above, and the message
  // reports both counts.
  gco_string *bent = polyline({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}});
  tc = create_tcylinder(1100, 0.0, 1.0, 3, bent, 3, gen);
  EXPECT_EQ(eval_tcyl_points(tc, 2, uv, p), -1);
  EXPECT_NE(messages().find("  Tcyl unsupported directrix definition nsegs 1 nlocs 3"),
            std::string::npos);
  free_tcylinder(&tc);
  free_string(&bent);
  free_string(&gen);
  free_string(&dir);
}

TEST_F(Surface, SurfaceOfRevolutionNeedsAnAxis) {
  // Both axis points coincide, so there is no direction to turn the generator about.
  gco_string *axis = polyline({{0, 0, 0}, {0, 0, 0}});
  gco_generator *g = holding(3, polyline({{1, 0, 0}, {1, 0, 1}}));
  gco_srevolution *sr = create_srevolution(1300, 0, 2 * kPi, axis, g);
  const double uv[2] = {0.5, 1.0};
  double p[3];
  EXPECT_EQ(eval_srev_points(sr, 1, uv, p), -1);
  EXPECT_NE(messages().find("Srev axis has no length"), std::string::npos);
  free_srevolution(&sr);
  free_string(&axis);
  free_generator(&g);
}

TEST_F(Surface, ClosedPsurfaceWrapsAndFarParametersFail) {
  // The net itself is not closed, as its first and last columns lie at x = 0 and x = 3. The wrap
  // rests on the flag alone: with a period of 1, u = 1.25 is evaluated as 0.25.
  gco_psurface *ps = sample_psurface(802, 1);
  const double uv[4] = {1.25, 0.4, 0.25, 0.4};
  double p[6];
  ASSERT_EQ(eval_psurface_points(ps, 2, uv, p), 0);
  expect_point(p, p + 3, 1e-15);
  // Without the flag nothing brings 3.5 back into 0 to 1, so the basis functions fail and the
  // message gives the limits.
  ps->uclosed = 0;
  const double far[2] = {3.5, 0.4};
  EXPECT_EQ(eval_psurface_points(ps, 1, far, p), -1);
  const std::string text = messages();
  EXPECT_NE(text.find("Failure to evaluate u basis values for u = 3.500000, v = 0.400000"),
            std::string::npos);
  EXPECT_NE(text.find("u limits for surface are 0.000000, 1.000000"), std::string::npos);
  free_psurface(&ps);
}

TEST_F(Surface, UnitWeightsMatchThePolynomialNet) {
  gco_psurface *ps = sample_psurface(802);
  // The sample's weight of 1.1 in column 1 would make the rational result differ; with all weights
  // 1 the divisor is 1 and both ways agree to rounding.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) ps->rows[r][4 * c + 3] = 1.0;
  std::vector<double> uv;
  for (double u : spread(0, 1, 4))
    for (double v : spread(0, 1, 3)) uv.insert(uv.end(), {u, v});
  const int n = static_cast<int>(uv.size() / 2);
  std::vector<double> a(3 * n), b(3 * n);
  ASSERT_EQ(eval_psurface_points(ps, n, uv.data(), a.data()), 0);
  ps->rational = 1;
  ASSERT_EQ(eval_psurface_points(ps, n, uv.data(), b.data()), 0);
  for (int i = 0; i < 3 * n; ++i) EXPECT_NEAR(a[i], b[i], 1e-15);
  // Kind 'z' with the same net is the same Bezier patch.
  gco_psurface *z = sample_psurface(801);
  // This net still has the 1.1 weights, so agreeing with the polynomial result also shows that
  // they play no part in this evaluation.
  ASSERT_EQ(eval_psurface_points(z, n, uv.data(), b.data()), 0);
  for (int i = 0; i < 3 * n; ++i) EXPECT_NEAR(a[i], b[i], 1e-14);
  free_psurface(&z);
  free_psurface(&ps);
}

TEST_F(Surface, HostilePsurfaceDegreesAreRefused) {
  const double net[4] = {0, 0, 0, 1}, k[1] = {0};
  gco_psurface *ps = create_psurface(802, 0, 0, 1, 1, net, 0, k, k, kOrigin, 0, 0, 0, 0, 0, 0, 0);
  // Creation accepts degrees of 0 with a single knot; the refusal comes only from the evaluation,
  // which must therefore check the degrees itself.
  ASSERT_NE(ps, nullptr);
  const double uv[2] = {0, 0};
  double p[3];
  EXPECT_EQ(eval_psurface_points(ps, 1, uv, p), -1);
  free_psurface(&ps);
}

// ---- boxes, closure, degeneracy -----------------------------------------------------

TEST_F(Surface, PlaneBoxesDifferByDispatcher) {
  Slots s;
  const int id = s.add(22, create_plane(-1, 0, 0, 0, 0, nullptr, nullptr, nullptr));
  gco_param_box box;
  int uc, vc;
  ASSERT_EQ(check_surface_closed(s.data(), id, &uc, &vc, &box), 0);
  // The endless plane gets a box of 10000 either way from the closure and degeneracy checks, but
  // the unit square from get_surface_param_box, so the three are not interchangeable.
  expect_box(box, -10000, -10000, 10000, 10000);
  EXPECT_EQ(uc + vc, 0);
  get_surface_degeneracy(s.data(), id, &uc, &vc, &box);
  expect_box(box, -10000, -10000, 10000, 10000);
  get_surface_param_box(s.data(), id, &box);
  expect_box(box, 0, 0, 1, 1);
}

TEST_F(Surface, SphereConeAndTorusCodes) {
  Slots s;
  const int sphere = s.add(33, create_sphere(3200, 1.0, kOrigin, kX, kZ));
  const int cone = s.add(32, create_cone(3100, 10.0, 0.5, kOrigin, kX, kZ));
  const int apex_up = s.add(32, create_cone(3100, 0.0, 0.5, kOrigin, kX, kZ));
  const int apex_down = s.add(32, create_cone(3100, 0.0, -0.5, kOrigin, kX, kZ));
  const int spindle = s.add(34, create_torus(3300, 2.0, 3.0, kOrigin, kX, kZ));
  const int horn = s.add(34, create_torus(3300, 2.0, 2.0, kOrigin, kX, kZ));
  gco_param_box box;
  int uc, vc;
  get_surface_degeneracy(s.data(), sphere, &uc, &vc, &box);
  // A degeneracy code is 0 for no pole, 1 for one at the lower end, 2 at the upper end and 3 at
  // both.
  EXPECT_EQ(uc, 3);
  EXPECT_EQ(vc, 0);
  expect_box(box, -kPi / 2, 0, kPi / 2, 2 * kPi);
  ASSERT_EQ(check_surface_closed(s.data(), sphere, &uc, &vc, &box), 0);
  EXPECT_EQ(uc, 0);
  EXPECT_EQ(vc, 1);
  get_surface_degeneracy(s.data(), cone, &uc, &vc, &box);
  EXPECT_EQ(uc, 1);
  // The radius 10 + u sin(0.5) reaches zero at u = -20.86, the apex, which becomes the lower
  // bound; the open side stops at 10000.
  expect_box(box, -10.0 / std::sin(0.5), 0, 10000, 2 * kPi);
  get_surface_degeneracy(s.data(), apex_up, &uc, &vc, &box);
  EXPECT_EQ(uc, 1);
  expect_box(box, 0, 0, 10000, 2 * kPi);
  get_surface_degeneracy(s.data(), apex_down, &uc, &vc, &box);
  // With a negative angle the radius shrinks as u grows, so the apex at u = 0 is the upper end and
  // the box extends downwards.
  EXPECT_EQ(uc, 2);
  expect_box(box, -10000, 0, 0, 2 * kPi);
  // The tube meets the axis where 2 + 3 cos(u) = 0, at u = 2.30 either way. The range stops there,
  // so u does not close and both its ends are poles.
  const double e = kPi - std::acos(2.0 / 3.0);
  ASSERT_EQ(check_surface_closed(s.data(), spindle, &uc, &vc, &box), 0);
  EXPECT_EQ(uc, 0);
  expect_box(box, -e, 0, e, 2 * kPi);
  get_surface_degeneracy(s.data(), spindle, &uc, &vc, &box);
  EXPECT_EQ(uc, 3);
  get_surface_degeneracy(s.data(), horn, &uc, &vc, &box);
  EXPECT_EQ(uc, 3);
  // With equal radii 2 + 2 cos(u) is zero only at pi, so the horn torus keeps the full turn and
  // still has a pole at each end.
  expect_box(box, -kPi, 0, kPi, 2 * kPi);
}

TEST_F(Surface, TorusWithoutTubeGivesAFiniteBox) {
  // The limit used for a spindle is the arccosine of a ratio of the radii, which has no value for
  // a minor radius of 0; the box must be finite all the same.
  gco_torus to{34, -1.0, 0.0, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  gco_param_box box;
  int uc, vc;
  get_torus_degeneracy(&to, &uc, &vc, &box);
  EXPECT_TRUE(std::isfinite(box.umin) && std::isfinite(box.umax));
  EXPECT_NE(messages().find("torus minor radius"), std::string::npos);
}

TEST_F(Surface, PsurfaceClosureSeamsPolesAndStoredFlags) {
  // A net whose rows start and end at one point with interior points apart:
  // closed in u. Every column the same point: a pole, not a seam.
  std::vector<double> net;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // Columns 0 and 3 are a whole turn apart and so coincide, while the radius and height grow
      // with the row, which keeps v open.
      const double a = 2 * kPi * c / 3;
      net.insert(net.end(), {std::cos(a) * (1 + r), std::sin(a) * (1 + r), double(r), 1});
    }
  const double uk[6] = {0, 0, 0, 1, 1, 1}, vk[4] = {0, 0, 1, 1};
  gco_psurface *ps =
      create_psurface(802, 3, 2, 4, 3, net.data(), 0, uk, vk, kOrigin, 0, 0, 0, 0, 0, 0, 0);
  int uc, vc;
  gco_param_box box;
  check_psurface_closed(ps, &uc, &vc, &box);
  EXPECT_EQ(uc, 1);
  EXPECT_EQ(vc, 0);
  // The check also writes its finding into the surface, where later calls will read it.
  EXPECT_EQ(ps->uclosed, 1);
  expect_box(box, 0, 0, 1, 1);
  std::vector<double> dot(4 * 12, 0.0);
  for (int i = 0; i < 12; ++i) dot[4 * i + 3] = 1;
  gco_psurface *point =
      create_psurface(802, 3, 2, 4, 3, dot.data(), 0, uk, vk, kOrigin, 0, 0, 0, 0, 0, 0, 0);
  check_psurface_closed(point, &uc, &vc, &box);
  EXPECT_EQ(uc, 0);
  EXPECT_EQ(vc, 0);
  // The net is unchanged, so the different answer below can only come from the flag.
  point->uclosed = 1;
  check_psurface_closed(point, &uc, &vc, &box);
  EXPECT_EQ(uc, 1) << "stored flags are trusted";
  free_psurface(&ps);
  free_psurface(&point);
}

TEST_F(Surface, PsurfacePoleCodesAreCached) {
  // Column 0 one point (a pole at umin); the last row one point (vmax).
  std::vector<double> net;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const bool pole = c == 0 || r == 2;
      net.insert(net.end(), {pole ? 0.0 : double(c), pole ? 0.0 : double(r), 0.0, 1.0});
    }
  const double uk[6] = {0, 0, 0, 1, 1, 1}, vk[4] = {0, 0, 2, 2};
  gco_psurface *ps =
      create_psurface(802, 3, 2, 4, 3, net.data(), 0, uk, vk, kOrigin, 0, 0, 0, 0, 0, 0, 0);
  Slots s;
  const int id = s.add(7, ps);
  int uc, vc;
  gco_param_box box;
  get_surface_degeneracy(s.data(), id, &uc, &vc, &box);
  EXPECT_EQ(uc, 1);
  EXPECT_EQ(vc, 2);
  expect_box(box, 0, 0, 1, 2);
  // The codes are packed as 1 + u code + 4 * v code, here 10. The leading 1 keeps a computed
  // result without poles apart from 0.
  EXPECT_EQ(ps->degeneracy, 1 + 1 + 4 * 2);
  // A tolerance of 100 exceeds the whole net, so a fresh check would find every side collapsed and
  // give 3 for u.
  get_surface_degeneracy_tol(s.data(), id, 100.0, &uc, &vc, &box);
  EXPECT_EQ(uc, 1) << "the cached codes answer whatever the tolerance";
  EXPECT_EQ(vc, 2);
}

TEST_F(Surface, RuledAndRevolvedDegeneracy) {
  gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {1, 0, 0}}));
  gco_generator *c2 = holding(3, polyline({{1, 0, 0}, {2, 1, 0}}));
  gco_string *ruling = polyline({{0, 0, 0}, {1, 0, 0}});
  gco_rsurface *rs = create_rsurface(1400, 1, 0, 0, 1, ruling, c1, c2);
  int uc, vc;
  gco_param_box box;
  get_rsurface_degeneracy(rs, &uc, &vc, &box);
  // At the other end the ruling joins (0, 0, 0) to (2, 1, 0), so only u = 0 collapses.
  EXPECT_EQ(uc, 1) << "curve 1 ends where curve 2 starts";
  EXPECT_EQ(vc, 0);
  free_rsurface(&rs);

  gco_string *axis = polyline({{0, 0, 0}, {0, 0, 1}});
  gco_generator *g = holding(3, polyline({{0, 0, 0}, {1, 0, 1}}));
  gco_srevolution *sr = create_srevolution(1300, 0, 2 * kPi, axis, g);
  get_srev_degeneracy(sr, &uc, &vc, &box);
  EXPECT_EQ(uc, 1) << "the generator starts on the axis";
  expect_box(box, 0, 0, 1, 2 * kPi);
  check_srev_closed(sr, &uc, &vc, &box);
  EXPECT_EQ(vc, 1);
  free_srevolution(&sr);
  free_generator(&c1);
  free_generator(&c2);
  free_generator(&g);
  free_string(&ruling);
  free_string(&axis);
}

TEST_F(Surface, CheckSurfaceClosedOnAnEdgeIsAnError) {
  Slots s;
  const int edge = s.add(24, nullptr);
  const int cyl = s.add(31, create_cylinder(-1, 0, nullptr, nullptr, nullptr));
  int uc, vc;
  gco_param_box box;
  EXPECT_EQ(check_surface_closed(s.data(), edge, &uc, &vc, &box), -1);
  EXPECT_NE(messages().find("Error in checking of surface for closed condition"),
            std::string::npos);
  ASSERT_EQ(check_surface_closed(s.data(), cyl, &uc, &vc, &box), 0);
  // The box needs no axes or radius: the length is cut at 10000 either way and the angle spans one
  // full turn, which closes v.
  expect_box(box, -10000, 0, 10000, 2 * kPi);
  EXPECT_EQ(vc, 1);
}

TEST_F(Surface, PcurveControlBox) {
  gco_pcurve *pc = nurbs(1, {{0, 0, 0}, {1, -2, 3}}, {0, 1}, 0, {1, 1, 1});
  double box[6];
  // The box must be reset first, since adding points only widens it. The offset (1, 1, 1) moves
  // the points to (1, 1, 1) and (2, -1, 4); the box holds three minima, then three maxima.
  bbox_reset(box);
  bbox_pcurve_points(pc, box);
  EXPECT_EQ(box[0], 1.0);
  EXPECT_EQ(box[1], -1.0);
  EXPECT_EQ(box[5], 4.0);
  free_pcurve(&pc);
}

} // namespace
