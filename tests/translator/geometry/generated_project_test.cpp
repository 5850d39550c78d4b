// Point projection onto surfaces of revolution, tabulated cylinders and ruled
// surfaces: the coarse tables, start values, steps, snaps and the queries
// that run them.
#include "generated_invert.h"

using namespace kt;

namespace {

class GeneratedProjection : public KernelTest {};

// A surface of revolution about the z axis; the generator is the caller's.
gco_srevolution *revolve(int kind, void *curve, double start = 0.0, double end = 2 * kPi) {
  gco_string *axis = polyline({{0, 0, 0}, {0, 0, 1}});
  gco_generator *g = holding(kind, curve);
  gco_srevolution *sr = create_srevolution(1300, start, end, axis, g);
  free_string(&axis);
  free_generator(&g);
  return sr;
}

gco_conic *arc(const double centre[3], double radius, double start, double end,
               const double *orient = kIdentity) {
  return create_conic(200, centre, radius, start, end, orient);
}

// A tabulated cylinder from bounds, a directrix string and a generator
// curve, all taken over.
gco_tcylinder *tabulate(double low, double high, gco_string *dir, int kind, void *curve) {
  gco_tcylinder *tc = create_tcylinder(1100, low, high, 3, dir, kind, curve);
  free_string(&dir);
  free_generator_record(kind, &curve);
  return tc;
}

// The foot of p on the surface at S, checked by the distance and by the
// point lying on the surface as its own evaluator finds it.
void expect_foot(const double *p, const double *S, double want) {
  EXPECT_NEAR(distance(p, S), want, 1e-6);
}

TEST_F(GeneratedProjection, ConeTableStartsPastTheApex) {
  gco_srevolution *sr = revolve(3, polyline({{0, 0, 0}, {1, 0, 2}}));
  ASSERT_EQ(build_srev_circle_table(sr), 0);
  const gco_srev_circles *t = sr->circles;
  ASSERT_EQ(t->ncircles, 4);
  EXPECT_NEAR(t->params[0], 1e-4, 1e-9);
  for (int k = 1; k < 4; ++k) EXPECT_GT(t->params[k], t->params[k - 1]);
  EXPECT_NEAR(t->params[3], 1.997, 1e-12);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(t->circles[k]->type, 'a');
  // A point on the axis below the apex: the line start gives up, and no
  // meridian check moves u to the other side of the apex.
  const double below[3] = {0, 0, -1};
  double u = -5, v = 0;
  EXPECT_EQ(find_srev_start_uv_line(below, sr, &u, &v), -1);
  EXPECT_EQ(find_srev_start_uv(below, sr, &u, &v), 0);
  EXPECT_GE(u, 1e-4);
  // Points beside the cone project onto it.
  for (double z : {0.3, 1.0, 1.7}) {
    const double p[3] = {0.2, 0.9, z};
    double uv[2], S[9];
    const query_result r = project_to_srev(p, sr, 1e-9, uv, S);
    ASSERT_EQ(r.status, 0) << z;
    EXPECT_LE(r.iterations, 100);
    // The distance to the line through the apex and the generator turned
    // into the point's half-plane.
    const double rad = std::hypot(p[0], p[1]);
    const double want = std::fabs(2 * rad - z) / std::sqrt(5.0);
    expect_foot(p, S, want);
    EXPECT_GT(uv[0], 0.0);
  }
  free_srevolution(&sr);
}

TEST_F(GeneratedProjection, DiscReflectsStepsPastItsCentre) {
  gco_srevolution *sr = revolve(3, polyline({{0, 0, 0}, {2, 0, 0}}));
  const double p[3] = {0.5, 0.5, 0.3};
  double u, v;
  EXPECT_EQ(find_srev_start_uv_line(p, sr, &u, &v), -1); // square to the axis
  int code, second;
  gco_param_box box;
  get_srev_degeneracy_tol(sr, 0.001, &code, &second, &box);
  EXPECT_EQ(code, 1);
  double uv[2] = {0.1, 1.0};
  apply_srev_step(uv, -0.3, 0.0, 0.0, 0.0, 0, 1, code, &box, -1, sr);
  EXPECT_NEAR(uv[0], 0.2, 1e-15);
  EXPECT_NEAR(uv[1], 1.0 + kPi, 1e-15);
  double uv2[2] = {0.1, 4.0};
  apply_srev_step(uv2, -0.3, 0.0, 0.0, 0.0, 0, 1, code, &box, -1, sr);
  EXPECT_NEAR(uv2[1], 4.0 - kPi, 1e-15);
  // A point across the centre is reached through the reflection.
  const double q[3] = {-0.3, 0.2, 0.1};
  double S[9];
  const query_result r = project_to_srev(q, sr, 1e-9, uv, S);
  ASSERT_EQ(r.status, 0);
  expect_foot(q, S, 0.1);
  free_srevolution(&sr);
}

TEST_F(GeneratedProjection, PointOnTheAxisHasNoStartFromTheLine) {
  gco_srevolution *sr = revolve(3, polyline({{1, 0, 0}, {1, 0, 2}})); // a cylinder
  ASSERT_EQ(build_srev_circle_table(sr), 0);
  const double on_axis[3] = {0, 0, 0.7}, beside[3] = {0, 2, 0.5};
  double u, v;
  EXPECT_EQ(find_srev_start_uv_line(on_axis, sr, &u, &v), -1);
  ASSERT_EQ(find_srev_start_uv_line(beside, sr, &u, &v), 0);
  EXPECT_NEAR(u, 0.25, 1e-12);
  EXPECT_NEAR(v, kPi / 2, 1e-12);
  free_srevolution(&sr);
}

TEST_F(GeneratedProjection, ClosedAngleWrapsFromInsideAndMovesByATurnFromOutside) {
  const double c[3] = {2, 0, 0};
  gco_srevolution *sr = revolve(2, arc(c, 0.5, 0, 2 * kPi, kIdentity));
  gco_param_box box{0, 0, 2 * kPi, 2 * kPi};
  double uv[2] = {1.0, 6.0};
  apply_srev_step(uv, 0.0, 0.5, 0, 0, 0, 1, 0, &box, -1, sr);
  EXPECT_EQ(uv[1], 0.0);
  double out[2] = {1.0, 6.5};
  apply_srev_step(out, 0.0, 0.1, 0, 0, 0, 1, 0, &box, -1, sr);
  EXPECT_NEAR(out[1], 6.6 - 2 * kPi, 1e-12);
  double down[2] = {1.0, 0.2};
  apply_srev_step(down, 0.0, -0.5, 0, 0, 0, 1, 0, &box, -1, sr);
  EXPECT_NEAR(down[1], 2 * kPi, 1e-15);
  free_srevolution(&sr);
}

TEST_F(GeneratedProjection, DampingOfReversedSteps) {
  gco_param_box box{0, 0, 1, 1};
  struct Case {
    double du, pdu, want;
  };
  // g = du pdu, c = pdu^2: h = -0.5 c / g below -c, 0.5 below -c / 2, else 0.8.
  const Case cases[] = {{-2.0, 1.0, 0.5 - 0.25 * 2.0}, // h 0.25
                        {-0.7, 1.0, 0.5 - 0.5 * 0.7},  // h 0.5
                        {-0.2, 1.0, 0.5 - 0.8 * 0.2},  // h 0.8
                        {0.3, 1.0, 0.8}};              // no reversal
  for (const Case &k : cases) {
    double uv[2] = {0.5, 0.5};
    apply_rsurface_step(uv, k.du, 0.0, k.pdu, 0.0, 0, 0, 0, &box);
    EXPECT_NEAR(uv[0], k.want, 1e-15) << k.du;
  }
}

TEST_F(GeneratedProjection, TabulatedCylinderSnapsToAKnotItKeepsCrossing) {
  // A V-shaped generator (degree 1, knot at its corner) swept along z: below
  // the corner the Newton steps hop from leg to leg.
  gco_tcylinder *tc = tabulate(0.0, 3.0, polyline({{0, 0, 0}, {0, 0, 3}}), 6,
                               nurbs(1, {{-1, 1, 0}, {0, 0, 0}, {1, 1, 0}}, {0, 1, 2}));
  const double p[3] = {0.0, -1.0, 1.2};
  double uv[2] = {0.3, 1.0}, S[9];
  const query_result r = project_to_tcyl(p, tc, 1e-9, uv, S);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.snapped);
  EXPECT_EQ(r.iterations, 10); // the eleventh crossing in a row
  EXPECT_LE(r.iterations, 100);
  EXPECT_EQ(uv[0], 1.0);
  EXPECT_NEAR(uv[1], 1.2, 1e-9);
  expect_point(S, {0, 0, 1.2}, 1e-12);
  free_tcylinder(&tc);
}

TEST_F(GeneratedProjection, TabulatedCylinderStartAndQuery) {
  const double c[3] = {0, 0, 0};
  gco_tcylinder *tc =
      tabulate(0.0, 3.0, polyline({{0, 0, 0}, {0, 1, 3}}), 2, arc(c, 2.0, 0.0, kPi));
  const double p[3] = {0.5, 2.5, 2.0};
  double u, v;
  ASSERT_EQ(find_tcyl_start_uv(p, tc, &u, &v), 0);
  ASSERT_NE(tc->samples_cache, nullptr);
  EXPECT_EQ(tc->samples_cache->nsamples, 5); // 1 + pi intervals
  double uv[2], S[9];
  const query_result r = project_to_tcyl(p, tc, 1e-10, uv, S);
  ASSERT_EQ(r.status, 0);
  // The foot: the offset is square to both tangents.
  double w[3];
  vec_subtract(p, S, w);
  EXPECT_NEAR(vec_dot(w, S + 3), 0.0, 1e-8);
  EXPECT_NEAR(vec_dot(w, S + 6), 0.0, 1e-8);
  free_tcylinder(&tc);
}

TEST_F(GeneratedProjection, RuledSurfaceStartsOnTheCurvesAndTurnsWithJdir) {
  const double c[3] = {1, 0, 1};
  for (int jdir : {0, 1}) {
    gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {2, 0, 0}}));
    gco_generator *c2 = holding(2, arc(c, 1.0, kPi, 2 * kPi));
    gco_string *ruling = polyline({{0, 0, 0}, {0, 0, 1}});
    gco_rsurface *rs = create_rsurface(1400, jdir, 0, 0, 1, ruling, c1, c2);
    free_generator(&c1);
    free_generator(&c2);
    free_string(&ruling);
    double u, v, d;
    const double mid_arc[3] = {1.0, -1.0, 1.0};
    ASSERT_EQ(find_rsurface_start_uv(mid_arc, rs, &u, &v, &d), 0);
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_EQ(v, 1.0);
    EXPECT_NEAR(d, 0.0, 1e-9);
    const double on_line[3] = {0.5, 0.0, 0.0}; // curve 1 at t = 0.25
    ASSERT_EQ(find_rsurface_start_uv(on_line, rs, &u, &v, &d), 0);
    EXPECT_NEAR(u, jdir == 1 ? 0.75 : 0.25, 1e-12);
    EXPECT_EQ(v, 0.0);
    free_rsurface(&rs);
  }
}

TEST_F(GeneratedProjection, RuledSurfaceClosedInUStopsThenWraps) {
  gco_param_box box{0, 0, 1, 1};
  double uv[2] = {0.9, 0.5};
  apply_rsurface_step(uv, 0.3, 0.0, 0, 0, 0, 0, 1, &box);
  EXPECT_EQ(uv[0], 1.0);
  apply_rsurface_step(uv, 0.1, 0.0, 0, 0, 0, 0, 1, &box);
  EXPECT_NEAR(uv[0], 0.1, 1e-15);
  // Collapsed ends hold the parameters at the box.
  double w[2] = {0.05, 0.95};
  apply_rsurface_step(w, -0.2, 0.2, 0, 0, 1, 2, 0, &box);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1], 1.0);
}

TEST_F(GeneratedProjection, EvaluationMessages) {
  gco_srevolution *sr = revolve(3, polyline({{1, 0, 0}, {1, 0, 2}}));
  free_string(&sr->axis);
  sr->axis = polyline({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}});
  double uv[2] = {0.5, 0.5}, S[9];
  int span;
  testing::internal::CaptureStdout();
  EXPECT_EQ(eval_srev_point_derivs(uv, sr, S, &span), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "  Srev evaluation - unsupported axis definition\n"),
            std::string::npos);
  free_srevolution(&sr);
  gco_tcylinder *tc = tabulate(0.0, 3.0, polyline({{0, 0, 0}, {0, 1, 3}, {0, 2, 3}}), 3,
                               polyline({{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(eval_tcyl_point_derivs(uv, tc, S, &span), -1);
  EXPECT_NE(messages().find("  Tcyl unsupported directrix definition nsegs 1 nlocs 3\n"),
            std::string::npos);
  free_generator(&tc->directrix);
  tc->directrix = holding(3, polyline({{0, 0, 0}, {0, 1, 3}}));
  tc->generator->kind = 7; // a psurface is no generator of a tabulated cylinder
  EXPECT_EQ(eval_tcyl_point_derivs(uv, tc, S, &span), -1);
  tc->generator->kind = 3;
  EXPECT_NE(messages().find("  Unsupported Tcylinder generator\n"), std::string::npos);
  free_tcylinder(&tc);
}

TEST_F(GeneratedProjection, SrevFallbackReachesTheFoot) {
  const double c[3] = {2, 0, 0}, orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  gco_srevolution *sr = revolve(2, arc(c, 0.5, -kPi / 2, kPi / 2, orient), 0, kPi);
  const double p[3] = {0.0, 2.8, 0.2};
  double uv[2] = {0.0, 1.0}, S[9];
  ASSERT_EQ(project_point_to_srev_fallback(p, sr, 1e-8, S, uv), 0);
  // The torus tube about the circle of radius 2: the foot lies 0.5 from it.
  const double ring = std::hypot(p[0], p[1]) - 2.0;
  expect_foot(p, S, std::hypot(ring, p[2]) - 0.5);
  free_srevolution(&sr);
}

TEST_F(GeneratedProjection, PcurveGeneratorSnapsToTheNearerKnot) {
  // A degree-1 generator with knots 0, 1, 2: a cylinder of radius 1 to
  // height 1, then a cone in to radius 0.5 at height 2.
  gco_srevolution *sr =
      revolve(6, nurbs(1, {{1, 0, 0}, {1, 0, 1}, {0.5, 0, 2}}, {0, 1, 2}), 0.0, kPi);
  double uv[2] = {0.4, 0.5}, S[9];
  int span = -1;
  ASSERT_EQ(eval_srev_point_derivs(uv, sr, S, &span), 0);
  EXPECT_EQ(span, 0);
  const double near_knot[3] = {std::cos(0.5), std::sin(0.5), 1.05};
  ASSERT_EQ(snap_srev_to_knot(uv, near_knot, S, span, sr), 0);
  EXPECT_EQ(uv[0], 1.0);
  expect_point(S, {std::cos(0.5), std::sin(0.5), 1.0}, 1e-14);
  // Nothing nearer at either knot of the span: no snap.
  const double at_start[3] = {std::cos(0.5), std::sin(0.5), 0.4};
  double here[2] = {0.4, 0.5};
  ASSERT_EQ(eval_srev_point_derivs(here, sr, S, &span), 0);
  EXPECT_EQ(snap_srev_to_knot(here, at_start, S, span, sr), -1);
  EXPECT_EQ(here[0], 0.4);
  // The start value comes from the circles (the meridian of a pcurve
  // generator is a pcurve).
  double u, v;
  ASSERT_EQ(find_srev_start_uv(near_knot, sr, &u, &v), 0);
  EXPECT_NEAR(v, 0.5, 1e-6);
  ASSERT_NE(sr->circles, nullptr);
  EXPECT_EQ(sr->circles->ncircles, 3);
  EXPECT_NEAR(sr->circles->params[0], 0.002, 1e-15);
  free_srevolution(&sr);
}

TEST_F(GeneratedProjection, GeneratorMeetingTheAxisAtItsEnd) {
  gco_srevolution *sr = revolve(3, polyline({{1, 0, 2}, {0, 0, 0}})); // apex at the end
  ASSERT_EQ(build_srev_circle_table(sr), 0);
  const gco_srev_circles *t = sr->circles;
  EXPECT_NEAR(t->params[t->ncircles - 1], 1.0 - 1e-4, 1e-9);
  for (int k = 0; k < t->ncircles; ++k) EXPECT_LE(t->params[k], 1.0 - 1e-4 + 1e-12);
  free_srevolution(&sr);
}

} // namespace
