// Iso-parametric curves of every surface type: each lies on its surface
// along the whole running parameter, with the shapes and ranges that the
// callers rely on.
#include "surface_fixtures.h"

using namespace kt;

namespace {

// Checks curves of constant u or v against the surfaces they come from. A request names the held
// direction, 1 for u and 2 for v, and hands back a type code with an untyped body; the code picks
// the cast: 2 a conic, 3 a string, 6 a pcurve. The curve's points are compared with the surface's
// own evaluator or with positions worked out by hand. A curve ends up either in a Slots block,
// which frees it, or in the test's own free call.
class Isocurve : public KernelTest {};

// The largest distance from the surface points along the iso line (41 over
// the running range) to the curve (a dense sample over its whole range).
double off_curve(Slots &s, int surface, int direction, double fixed, double lo, double hi, int type,
                 void *curve) {
  // Hands the curve to the block, so the caller must not free it. The add may move the slots,
  // hence the fresh s.data() in each call.
  const int id = s.add(type, curve);
  std::vector<double> t = spread(0, 1, 4000), c(3 * t.size());
  EXPECT_EQ(eval_curve_points(s.data(), id, static_cast<int>(t.size()), t.data(), 1, c.data()), 0);
  std::vector<double> uv, p;
  for (double r : spread(lo, hi, 40)) {
    uv.push_back(direction == 1 ? fixed : r);
    uv.push_back(direction == 1 ? r : fixed);
  }
  p.resize(uv.size() / 2 * 3);
  EXPECT_EQ(
      eval_surface_points(s.data(), surface, static_cast<int>(uv.size() / 2), uv.data(), p.data()),
      0);
  // One-sided measure: the worst of 41 nearest-sample distances. A curve that runs on beyond
  // lo..hi is not noticed.
  double worst = 0.0;
  for (size_t k = 0; k < p.size() / 3; ++k) {
    double best = 1e300;
    // A NaN distance never wins std::min, so a curve of NaN points leaves best at 1e300 and fails
    // the caller's limit.
    for (size_t i = 0; i < t.size(); ++i) best = std::min(best, distance(&c[3 * i], &p[3 * k]));
    worst = std::max(worst, best);
  }
  return worst;
}

TEST_F(Isocurve, EveryTypeLiesOnItsSurface) {
  Slots s;
  for (const SurfaceCase &c : nine_surfaces(s)) {
    // The plane type gives no iso curve: FailuresByType expects -1 for it.
    if (s.data()[c.id].header->type == 22) continue;
    gco_param_box box;
    get_surface_param_box(s.data(), c.id, &box);
    const int type = s.data()[c.id].header->type;
    // The analytic ranges the iso curves cover (cylinder and cone lines run
    // u 0..1 along the axis or generator).
    double ulo = box.umin, uhi = box.umax;
    // Only v iso curves use ulo and uhi, since they run along u; u iso curves take the v range of
    // the box unchanged.
    if (type == 31 || type == 32) ulo = 0.0, uhi = 1.0;
    if (type == 10) ulo = 0.0, uhi = 1.0;
    for (int direction : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (direction == 1 ? ", u iso curve" : ", v iso curve"));
      const double fixed = direction == 1 ? c.uv[0] : c.uv[1];
      int curve_type = 0;
      void *curve = nullptr;
      ASSERT_EQ(get_surface_isocurve(s.data(), c.id, direction, fixed, 0, &curve_type, &curve), 0)
          << messages();
      const double lo = direction == 1 ? box.vmin : ulo, hi = direction == 1 ? box.vmax : uhi;
      // Within the chord of the dense curve sample.
      EXPECT_LT(off_curve(s, c.id, direction, fixed, lo, hi, curve_type, curve), 2e-3);
    }
  }
}

TEST_F(Isocurve, BicubicNetGivesItsColumnCurve) {
  gco_psurface *ps = saddle_psurface(800, 4, 5);
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(get_psurface_isocurve(ps, 1, 0.5, 1, &pc), 0);
  EXPECT_EQ(pc->kind, 'n');
  EXPECT_EQ(pc->degree, 3);
  // Holding u leaves a curve along v with one control point per row, so 5 rows give 5 points.
  // Degree 3 then takes 5 + 3 - 1 = 7 knots.
  ASSERT_EQ(pc->npoints, 5);
  const std::vector<double> knots(pc->knots, pc->knots + 7);
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(pc->extents[0], 0.0);
  EXPECT_EQ(pc->extents[1], 2.0);
  // The curve is the surface at u = 0.5 of the last knot 1.
  for (double v : {0.0, 0.7, 1.3, 2.0}) {
    // The curve keeps the surface's v knots, so the same v goes to both evaluators without
    // scaling.
    double a[3], b[3];
    const double uv[2] = {0.5, v};
    ASSERT_EQ(eval_psurface_points(ps, 1, uv, a), 0);
    ASSERT_EQ(eval_pcurve_points(pc, 1, &v, 0, b), 0);
    expect_point(b, a, 1e-12);
  }
  free_pcurve(&pc);
  free_psurface(&ps);
}

TEST_F(Isocurve, NurbsBoundaryTakesTheNetColumnAndRelativePoints) {
  gco_psurface *ps = saddle_psurface(802, 6, 5, 1);
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(extract_psurface_isocurve(ps, 2, 1.0, 1, &pc), 0);
  ASSERT_EQ(pc->npoints, 6);
  expect_point(pc->points, {0, 0, 0}, 0, "the first point is the origin's");
  for (int c = 0; c < 6; ++c) {
    double want[3];
    // Net and curve store their points relative to their own origins, which may differ, so both
    // sides are made absolute first. Row 4 is the last of five, which v = 1.0 reaches.
    for (int k = 0; k < 3; ++k) want[k] = ps->rows[4][4 * c + k] + ps->origin[k];
    double got[3];
    for (int k = 0; k < 3; ++k) got[k] = pc->points[4 * c + k] + pc->origin[k];
    expect_point(got, want, 1e-12);
    EXPECT_EQ(pc->points[4 * c + 3], ps->rows[4][4 * c + 3]) << "the weights come along";
  }
  free_pcurve(&pc);
  free_psurface(&ps);
}

TEST_F(Isocurve, RuledSurfaceRulingIsALineAndItsRailAPcurve) {
  Slots s;
  gco_generator *c1 =
      holding(6, nurbs(3, {{0, 0, 0}, {1, 0.5, 0}, {2, -0.5, 0.2}, {3, 0, 0}}, {0, 0, 0, 1, 1, 1}));
  gco_generator *c2 =
      holding(6, nurbs(3, {{0, 2, 1}, {1, 2.5, 1}, {2, 2, 1.5}, {3, 2, 1}}, {0, 0, 0, 1, 1, 1}));
  gco_string *ruling = polyline({{0, 0, 0}, {0, 2, 1}});
  const int id = s.add(10, create_rsurface(1400, 0, 0, 0, 1, ruling, c1, c2));
  int type;
  void *curve;
  ASSERT_EQ(get_surface_isocurve(s.data(), id, 1, 0.4, 0, &type, &curve), 0);
  EXPECT_EQ(type, 3);
  const auto *line = static_cast<gco_string *>(curve);
  EXPECT_EQ(line->nsegs, 1);
  EXPECT_EQ(line->segments[0].npoints, 2);
  double ends[6];
  const double uv[4] = {0.4, 0, 0.4, 1};
  ASSERT_EQ(eval_rsurface_points(static_cast<gco_rsurface *>(s.data()[id].body), 2, uv, ends), 0);
  expect_point(line->segments[0].points, ends, 1e-9);
  expect_point(line->segments[0].points + 3, ends + 3, 1e-9);
  s.add(3, curve);
  ASSERT_EQ(get_surface_isocurve(s.data(), id, 2, 0.5, 0, &type, &curve), 0);
  EXPECT_EQ(type, 6);
  s.add(6, curve);
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
}

TEST_F(Isocurve, AnalyticCirclesPolesAndRanges) {
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  gco_sphere *sp = create_sphere(3200, 2.0, c, x, z);
  int type;
  void *curve;
  for (double f : {0.0, 1.0}) {
    ASSERT_EQ(eval_sphere_isocurve(sp, 1, f, 1, &type, &curve), 0);
    auto *k = static_cast<gco_conic *>(curve);
    // Near rather than equal: 2 * cos(pi / 2) in doubles is about 1.2e-16, not 0.
    EXPECT_NEAR(k->hmajor, 0.0, 1e-15) << "a pole is a circle of radius 0";
    free_conic(&k);
  }
  ASSERT_EQ(eval_sphere_isocurve(sp, 1, 0.5, 1, &type, &curve), 0);
  auto *equator = static_cast<gco_conic *>(curve);
  EXPECT_NEAR(equator->hmajor, 2.0, 1e-15);
  free_conic(&equator);

  gco_torus *ring = create_torus(3300, 3.0, 1.0, c, x, z);
  ASSERT_EQ(eval_torus_isocurve(ring, 2, 0.25, 1, &type, &curve), 0);
  auto *minor = static_cast<gco_conic *>(curve);
  EXPECT_EQ(type, 2);
  EXPECT_NEAR(minor->start_angle, 0.0, 0);
  EXPECT_NEAR(minor->end_angle, 2 * kPi, 1e-15);
  double p[3];
  const double zero = 0.0;
  // Tube angle 0 is the point farthest from the axis, at 3 + 1 = 4, and v = 0.25 is a quarter
  // turn, which carries it from x to y.
  ASSERT_EQ(eval_conic_points(minor, 1, &zero, 0, p), 0);
  expect_point(p, {0, 4, 0}, 1e-14, "the outer equator at v = pi / 2");
  free_conic(&minor);
  gco_torus *spindle = create_torus(3300, 0.5, 1.0, c, x, z);
  ASSERT_EQ(eval_torus_isocurve(spindle, 2, 0.0, 1, &type, &curve), 0);
  minor = static_cast<gco_conic *>(curve);
  // The tube radius 1 exceeds the ring radius 0.5, so the tube circle meets the axis where 0.5 +
  // cos(t) = 0, at t = pi - acos(0.5), about 2.094. Only the arc outside the axis remains.
  const double beta = kPi - std::acos(0.5);
  EXPECT_NEAR(minor->start_angle, -beta, 1e-15);
  EXPECT_NEAR(minor->end_angle, beta, 1e-15);
  free_conic(&minor);

  gco_cylinder *cy = create_cylinder(3000, 1.5, c, x, z);
  ASSERT_EQ(eval_cylinder_isocurve(cy, 2, 0.25, 1, &type, &curve), 0);
  EXPECT_EQ(type, 3);
  auto *side = static_cast<gco_string *>(curve);
  expect_point(side->segments[0].points, {0, 1.5, 0}, 1e-15, "on the circle at height 0");
  expect_point(side->segments[0].points + 3, {0, 1.5, 1}, 1e-15, "|A| along the axis");
  free_string(&side);
  free_sphere(&sp);
  free_torus(&ring);
  free_torus(&spindle);
  free_cylinder(&cy);
}

TEST_F(Isocurve, SweptSurfacesMoveOrTurnTheirGenerator) {
  gco_string *gen = polyline({{0, 0, 0}, {0, 2, 0}});
  gco_string *dir = polyline({{1, 0, 0}, {1, 0, 5}});
  gco_tcylinder *tc = create_tcylinder(1100, 2.0, 4.0, 3, dir, 3, gen);
  int type;
  void *curve;
  for (double f : {0.0, 1.0}) {
    // Here f is a share of the span between the bounds 2 and 4, not a bound value: 0 gives the
    // directrix start (1, 0, 0) and 1 its end (1, 0, 5).
    ASSERT_EQ(eval_tcyl_isocurve(tc, 2, f, 1, &type, &curve), 0);
    EXPECT_EQ(type, 3);
    auto *moved = static_cast<gco_string *>(curve);
    expect_point(moved->segments[0].points, {1, 0, f * 5}, 1e-15, "the directrix end");
    free_string(&moved);
  }
  // With low and high both 2, the share (3 - 2) / (2 - 2) has no value, so the call must return
  // -1.
  tc->high_bound = tc->low_bound;
  EXPECT_EQ(eval_tcyl_isocurve(tc, 2, 3.0, 0, &type, &curve), -1)
      << "equal bounds leave no share of the directrix";
  free_tcylinder(&tc);

  gco_string *axis = polyline({{0, 0, 0}, {0, 0, 1}});
  // The columns of o are the arc's axes: x stays (1, 0, 0) and y points to (0, 0, -1). The quarter
  // arc thus runs from (1, 0, 0) to (0, 0, -1) on the axis.
  const double o[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0}, v[3] = {0, 0, 0};
  gco_conic *arc = create_conic(200, v, 1.0, 0.0, kPi / 2, o);
  gco_generator *g = holding(2, arc);
  gco_srevolution *sr = create_srevolution(1300, 0.5, 2.0, axis, g);
  ASSERT_EQ(eval_srev_isocurve(sr, 1, 0.3, 0, &type, &curve), 0);
  auto *parallel = static_cast<gco_conic *>(curve);
  EXPECT_EQ(parallel->start_angle, 0.5);
  EXPECT_EQ(parallel->end_angle, 2.0);
  free_conic(&parallel);
  for (double turn : {0.0, 1.2}) {
    ASSERT_EQ(eval_srev_isocurve(sr, 2, turn, 0, &type, &curve), 0);
    EXPECT_EQ(type, 2);
    auto *meridian = static_cast<gco_conic *>(curve);
    for (double t : {0.1, 0.9, 1.4}) {
      double got[3], want[3];
      // The meridian keeps the generator's angle as its parameter, so t also serves as the
      // surface's u. The values stay below the arc's end, pi / 2 or about 1.571.
      const double uv[2] = {t, turn};
      ASSERT_EQ(eval_conic_points(meridian, 1, &t, 0, got), 0);
      ASSERT_EQ(eval_srev_points(sr, 1, uv, want), 0);
      expect_point(got, want, 1e-12);
    }
    free_conic(&meridian);
  }
  free_srevolution(&sr);
  free_generator(&g);
  free_string(&axis);
  free_string(&gen);
  free_string(&dir);
}

TEST_F(Isocurve, FailuresByType) {
  Slots s;
  gco_psurface *bad = saddle_psurface(802, 4, 4);
  // The block owns the surface, but bad still points at it, so the kind can be spoilt in place and
  // set back for the direct call below.
  bad->kind = 'q';
  const int ps = s.add(7, bad);
  const double org[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  const int plane = s.add(22, create_plane(2500, 0, 0, 1, 0, org, u, v));
  int type = 0;
  void *curve = nullptr;
  EXPECT_EQ(get_surface_isocurve(s.data(), ps, 1, 0.5, 1, &type, &curve), -1);
  EXPECT_EQ(type, 6) << "a failing psurface still reports a pcurve";
  EXPECT_EQ(get_surface_isocurve(s.data(), plane, 1, 0.5, 1, &type, &curve), -1);
  EXPECT_EQ(curve, nullptr);
  bad->kind = 'n';
  gco_pcurve *pc = nullptr;
  EXPECT_EQ(extract_psurface_isocurve(bad, 1, 9.0, 0, &pc), -1) << "far outside the knots";
  EXPECT_NE(messages().find("Failure to evaluate u basis values for u = 9.000000 on nsurface\n"),
            std::string::npos);
}

TEST_F(Isocurve, StraightPcurvesBecomeLines) {
  const double tau = 1e-5;
  gco_pcurve *straight = nurbs(2, {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, {0, 0, 1, 1}, 0, {1, 0, 0});
  gco_string *line = nullptr;
  ASSERT_EQ(pcurve_to_line_string(straight, tau, &line), 0);
  expect_point(line->segments[0].points, {1, 0, 0}, 0);
  expect_point(line->segments[0].points + 3, {4, 3, 3}, 0);
  free_string(&line);
  // Raises z of the middle point by 2e-5. Measured square to the diagonal that is 2e-5 * sqrt(2 /
  // 3), about 1.63e-5, still above tau.
  straight->points[4 + 2] += 2 * tau;
  EXPECT_EQ(pcurve_to_line_string(straight, tau, &line), -1);
  // All three points lie on the x axis, but x = 8t - 5t^2 reaches 3.2 at t = 0.8 before it returns
  // to 3, so a segment from 0 to 3 would not cover the curve.
  gco_pcurve *back = nurbs(2, {{0, 0, 0}, {4, 0, 0}, {3, 0, 0}}, {0, 0, 1, 1});
  EXPECT_EQ(pcurve_to_line_string(back, tau, &line), -1) << "an inner point beyond the end";
  free_pcurve(&straight);
  free_pcurve(&back);
  gco_conic *none = nullptr;
  const double t[3] = {1, 2, 3};
  EXPECT_EQ(translate_conic(t, &none), -1);
}

} // namespace
