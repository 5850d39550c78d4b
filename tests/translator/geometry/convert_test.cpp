// Conversions of conics, strings and swept surfaces to pcurves and
// psurfaces: their spans, knots and weights, and that they trace the source.
#include "kernel_test_util.h"

using namespace kt;

namespace {

// Curve conversions write to pc and surface conversions to ps. A test that converts repeatedly
// frees the result between calls, and TearDown releases whatever is left, also after a failed
// ASSERT.
class Convert : public KernelTest {
 protected:
  void TearDown() override {
    if (pc) free_pcurve(&pc);
    if (ps) free_psurface(&ps);
    KernelTest::TearDown();
  }
  // A pcurve stores npoints + degree - 1 knots, with an end knot repeated degree times rather than
  // degree + 1. A full circle of 13 points and degree 2 has 14. The call needs pc set and its
  // knots explicit.
  std::vector<double> knots() const {
    return std::vector<double>(pc->knots, pc->knots + pc->npoints + pc->degree - 1);
  }
  gco_pcurve *pc = nullptr;
  gco_psurface *ps = nullptr;
};

const double kO[3] = {0, 0, 0};

TEST_F(Convert, ArcSpanTable) {
  struct {
    double sweep;
    // The second and third sweeps lie on either side of the step from three spans to four,
    // slightly above pi. The fourth is about 8e-7 short of a full turn.
    int spans;
  } rows[] = {{2.0943951, 2}, {3.150729498, 3}, {3.1507295, 4}, {6.2831845, 6}, {0.3, 1}};
  for (auto row : rows) {
    gco_conic *k = create_conic(200, kO, 1.0, 0.5, 0.5 + row.sweep, kIdentity);
    ASSERT_EQ(conic_to_pcurve(k, &pc), 0) << row.sweep;
    // Neighbouring quadratic spans share an end point, so n spans need 2n + 1 points.
    EXPECT_EQ(pc->npoints, 2 * row.spans + 1) << row.sweep;
    // Only the 6.2831845 row gets here; its last knot must be exactly a full turn past the start,
    // not the end angle that was passed in.
    if (row.sweep > 6.283184) {
      EXPECT_EQ(knots().back(), 0.5 + 2 * kPi) << "the end snaps to a full turn";
    }
    free_pcurve(&pc);
    free_conic(&k);
  }
}

TEST_F(Convert, FullCircleHasThirteenPoints) {
  gco_conic *k = create_conic(200, kO, 1.0, 0.25, 0.25 + 2 * kPi, kIdentity);
  ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
  EXPECT_EQ(pc->npoints, 13);
  EXPECT_EQ(pc->degree, 2);
  EXPECT_EQ(pc->rational, 1);
  const std::vector<double> kn = knots();
  ASSERT_EQ(kn.size(), 14u);
  // Six spans of pi / 3 meet at seven knot values, each stored twice, which accounts for all 14
  // knots.
  for (int q = 0; q <= 6; ++q) {
    EXPECT_NEAR(kn[2 * q], 0.25 + q * kPi / 3, 1e-14);
    EXPECT_EQ(kn[2 * q], kn[2 * q + 1]);
  }
  // Points are stored as four doubles with the weight last. Even points lie on the circle with
  // weight 1; odd ones are the spans' middle points, weighted by the cosine of half a span.
  for (int i = 0; i < 13; ++i)
    EXPECT_NEAR(pc->points[4 * i + 3], i % 2 ? std::cos(kPi / 6) : 1.0, 1e-15);
  free_conic(&k);
}

TEST_F(Convert, SweepsThatCannotBeConverted) {
  // The first sweep exceeds a full turn by about 1.3e-6 and is refused, whereas ArcSpanTable
  // accepts one slightly short of it. Empty and backward sweeps are refused too.
  for (double sweep : {6.2831865, 0.0, -1.0}) {
    gco_conic *k = create_conic(200, kO, 1.0, 1.0, 1.0 + sweep, kIdentity);
    EXPECT_EQ(conic_to_pcurve(k, &pc), -1) << sweep;
    EXPECT_EQ(pc, nullptr);
    free_conic(&k);
  }
}

TEST_F(Convert, EllipseSpansOfAtMostASixthOfATurn) {
  // A sixth of a turn is one span, its middle weight cos(pi / 6); a quarter
  // turn (above pi/3 + 0.0091368) takes two, each weighted cos(pi / 8).
  gco_conic *k = create_conic(204, kO, 0.0, 2.0, 1.0, 0.0, kPi / 3, kIdentity);
  ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
  ASSERT_EQ(pc->npoints, 3);
  // Index 7 is the weight of the second point, 4 * 1 + 3.
  EXPECT_NEAR(pc->points[7], std::cos(kPi / 6), 1e-15);
  free_pcurve(&pc);
  k->end_angle = kPi / 2;
  ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
  ASSERT_EQ(pc->npoints, 5);
  EXPECT_NEAR(pc->points[7], std::cos(kPi / 8), 1e-15);
  free_conic(&k);
}

TEST_F(Convert, ConicsAreTracedOnTheirOwnEquations) {
  const double vertex[3] = {0.5, -0.25, 1.5};
  const double x[3] = {0.36, 0.48, 0.8}, z0[3] = {-0.8, 0.6, 0};
  double z[3];
  // x has unit length (0.1296 + 0.2304 + 0.64 = 1) and z0 is perpendicular to it, so z completes a
  // tilted right-angled frame in which mixed-up axes would show.
  vec_cross(x, z0, z);
  vec_normalise(z);
  const std::vector<double> o = orientation(x, z);
  gco_conic *conics[] = {
      create_conic(200, vertex, 2.0, -1.0, 4.0, o.data()),
      create_conic(204, vertex, 0.4, 3.0, 1.2, 0.5, 6.1, o.data()),
      create_conic(206, vertex, -0.3, 1.0, 0.7, -1.1, 1.3, o.data()),
      create_conic(208, vertex, 0.9, 0.8, -2.0, 3.0, o.data()),
  };
  for (gco_conic *k : conics) {
    SCOPED_TRACE(std::string(1, k->type));
    ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
    const std::vector<double> t = spread(pc->knots[0], knots().back(), 60);
    std::vector<double> p(3 * t.size());
    ASSERT_EQ(eval_pcurve_points(pc, 61, t.data(), 0, p.data()), 0);
    // The residual only shows that a sample lies on the conic's equation, wherever along it. The
    // end points compared below pin down the piece and its direction.
    for (size_t i = 0; i < t.size(); ++i) EXPECT_LT(conic_residual(k, &p[3 * i]), 1e-12) << t[i];
    const double ends[2] = {0, 1};
    double c[6];
    // The conic is evaluated here with 0 and 1 standing for its two ends, while the pcurve above
    // takes actual knot values.
    ASSERT_EQ(eval_conic_points(k, 2, ends, 1, c), 0);
    expect_point(&p[0], c, 1e-12, "start");
    expect_point(&p[3 * 60], c + 3, 1e-12, "end");
    free_pcurve(&pc);
    free_conic(&k);
  }
}

TEST_F(Convert, ParabolaWithParallelEndTangentsFails) {
  // At this size the parabola is practically straight between -1 and 1. The middle control point
  // of a span is where the end tangents meet, and parallel tangents never do.
  gco_conic *k = create_conic(208, kO, 0.0, 1e12, -1.0, 1.0, kIdentity);
  EXPECT_EQ(conic_to_pcurve(k, &pc), -1);
  free_conic(&k);
}

TEST_F(Convert, HyperbolaOutsideOneBranchOrOnAnAsymptoteFails) {
  // The range -1 to 2 runs through pi / 2, where the secant of the angle is infinite; the second
  // conic ends exactly there.
  gco_conic *across = create_conic(206, kO, 0.0, 1.0, 1.0, -1.0, 2.0, kIdentity);
  EXPECT_EQ(conic_to_pcurve(across, &pc), -1);
  gco_conic *asymptote = create_conic(206, kO, 0.0, 1.0, 1.0, 0.0, kPi / 2, kIdentity);
  EXPECT_EQ(conic_to_pcurve(asymptote, &pc), -1);
  free_conic(&across);
  free_conic(&asymptote);
}

TEST_F(Convert, FarHyperbolaIsRecentredAndTinyRangesRescaled) {
  const double far[3] = {5000, 0, 0};
  gco_conic *k = create_conic(206, far, 0.0, 1.0, 1.0, -0.001, 0.004, kIdentity);
  ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
  // The control points are relative to the curve's own origin, which evaluation adds back;
  // otherwise the residuals below could not be small for a conic centred at x = 5000.
  expect_point(pc->points, {0, 0, 0}, 0, "the first point moved into the origin");
  // The range of 0.005 is replaced by 0 to 1, so parameters on this pcurve are no longer the
  // conic's angles.
  EXPECT_EQ(knots(), (std::vector<double>{0, 0, 1, 1}));
  const std::vector<double> t = spread(0, 1, 8);
  std::vector<double> p(27);
  ASSERT_EQ(eval_pcurve_points(pc, 9, t.data(), 0, p.data()), 0);
  for (int i = 0; i < 9; ++i) EXPECT_LT(conic_residual(k, &p[3 * i]), 1e-9);
  free_conic(&k);
}

TEST_F(Convert, NegativeHyperbolaWeightIsReportedWithTheConic) {
  // The range ends just short of pi / 2 = 1.5708. The conversion still returns 0 and the negative
  // value is only reported.
  gco_conic *k = create_conic(206, kO, 0.0, 1.0, 1.0, 1.5669, 1.5699, kIdentity);
  ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
  const std::string text = messages();
  // The searched text stops at the minus sign, so the test holds the sign and not the value.
  EXPECT_NE(text.find("CONIC_HYPERBOLA - warning hsq -ve value = -"), std::string::npos) << text;
  EXPECT_NE(text.find("----------- GCO CONIC OBJECT STRUCTURE -----------"), std::string::npos);
  EXPECT_NE(text.find("conic->start_angle = 1.56690000"), std::string::npos);
  free_conic(&k);
}

TEST_F(Convert, StringsBecomeDegreeOneCurves) {
  gco_string *s = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 1}});
  ASSERT_EQ(string_to_pcurve(s, &pc), 0);
  EXPECT_EQ(pc->degree, 1);
  // Degree 1 needs one knot per point, so whole parameters fall on the string's points.
  EXPECT_EQ(knots(), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(pc->rational, 0);
  free_pcurve(&pc);
  gco_string *dot = polyline({{1, 1, 1}});
  EXPECT_EQ(string_to_pcurve(dot, &pc), -1) << "one point makes no curve";
  free_string(&s);
  free_string(&dot);
}

TEST_F(Convert, GeneratorPcurveOfIntegerKindGetsExplicitKnots) {
  gco_generator *g =
      holding(6, integer_pcurve(700, 2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}));
  ASSERT_EQ(generator_to_pcurve(g, &pc), 0);
  EXPECT_EQ(pc->kind, 'n');
  // Four points of degree 2 make two spans, so the knots run from 0 to 2 and the upper extent
  // follows the last knot.
  EXPECT_EQ(knots(), (std::vector<double>{0, 0, 1, 2, 2}));
  EXPECT_EQ(pc->extents[1], 2.0);
  free_generator(&g);
  // This generator holds no curve at all, so there is nothing to convert.
  gco_generator *point = create_generator(-1, 0, nullptr);
  free_pcurve(&pc);
  EXPECT_EQ(generator_to_pcurve(point, &pc), -1);
  free_generator(&point);
}

TEST_F(Convert, TabulatedCylinderPsurfaceTracesTheSameParameters) {
  gco_pcurve *gen = nurbs(2, {{0, 0, 0, 1}, {1, 2, 0, 2}, {3, 1, 0, 1}, {4, 3, 1, 1}},
                          {0, 0, 1, 3, 3}, 1, {1, 1, 1});
  gco_string *dir = polyline({{0, 0, 1}, {2, 0, 4}});
  // The tabulated cylinder does not take over the directrix or the generator; both are freed
  // separately at the end. Its bounds -1 to 2 reach beyond the directrix's own 0 to 1.
  gco_tcylinder *tc = create_tcylinder(1100, -1.0, 2.0, 3, dir, 6, gen);
  ASSERT_EQ(tcyl_to_psurface(tc, &ps), 0);
  EXPECT_EQ(ps->rational, 1);
  std::vector<double> uv;
  for (double u : spread(0, 3, 6))
    for (double v : spread(-1, 2, 3)) uv.insert(uv.end(), {u, v});
  const int n = static_cast<int>(uv.size() / 2);
  std::vector<double> a(3 * n), b(3 * n);
  // Both evaluators get the same 28 parameter pairs, so the psurface must match in
  // parameterisation as well as in shape.
  ASSERT_EQ(eval_tcyl_points(tc, n, uv.data(), a.data()), 0);
  ASSERT_EQ(eval_psurface_points(ps, n, uv.data(), b.data()), 0);
  for (int i = 0; i < 3 * n; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
  free_psurface(&ps);
  // Equal bounds leave a surface of no height, which is refused.
  tc->high_bound = tc->low_bound;
  EXPECT_EQ(tcyl_to_psurface(tc, &ps), -1);
  free_tcylinder(&tc);
  free_pcurve(&gen);

  // A directrix has to be a single straight piece; this one has three points, and the refusal is
  // reported on standard output.
  gco_string *bent = polyline({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}});
  gco_string *line = polyline({{0, 0, 0}, {1, 0, 0}});
  tc = create_tcylinder(1100, 0.0, 1.0, 3, bent, 3, line);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tcyl_to_psurface(tc, &ps), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Tcyl unsupported directrix definition nsegs 1 nlocs 3"),
            std::string::npos);
  free_tcylinder(&tc);
  free_string(&bent);
  free_string(&line);
  free_string(&dir);
}

TEST_F(Convert, SurfaceOfRevolutionPsurfaceLiesOnTheSurface) {
  gco_string *axis = polyline({{1, 1, 0}, {1, 1, 2}});
  // A generator that touches the axis at its start.
  gco_generator *g = holding(6, nurbs(2, {{1, 1, 0}, {2, 1, 1}, {3, 2, 2}}, {0, 0, 1, 1}));
  gco_srevolution *sr = create_srevolution(1300, 0.5, 4.0, axis, g);
  ASSERT_EQ(srev_to_psurface(sr, &ps), 0);
  EXPECT_EQ(ps->degree_v, 2);
  // A row starts at u = 0, where the generator touches the axis, so the first point of every row
  // falls on the same axis point.
  for (int r = 0; r < ps->nrows; ++r)
    expect_point(ps->rows[r], {1, 1, 0}, 1e-15, "collapsed column");
  // Every psurface point has the radius and height of the generator point
  // at the same u, at an angle within the surface's range.
  for (double u : spread(0, 1, 5))
    for (double v : spread(0.5, 4.0, 7)) {
      const double uv[2] = {u, v};
      double p[3], q[3];
      ASSERT_EQ(eval_psurface_points(ps, 1, uv, p), 0);
      ASSERT_EQ(eval_generator_points(sr->generator, 1, &u, 0, q), 0);
      // A rational arc does not turn evenly with its parameter, so v is not compared as an angle.
      // Height and distance from the axis do not depend on the turn.
      EXPECT_NEAR(p[2], q[2], 1e-12);
      EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 1), std::hypot(q[0] - 1, q[1] - 1), 1e-12);
      // The turn from the generator point, which lies at angle 0.
      double turn = std::atan2(p[1] - 1, p[0] - 1) - std::atan2(q[1] - 1, q[0] - 1);
      while (turn < 0) turn += 2 * kPi;
      // At u = 0 the point is on the axis and atan2 gives no meaningful angle.
      if (u > 0) {
        EXPECT_GE(turn, 0.5 - 1e-9) << u << " " << v;
        EXPECT_LE(turn, 4.0 + 1e-9) << u << " " << v;
      }
    }
  // At the two ends of the v range the arc's parameter and the angle agree again, so whole points
  // can be compared.
  const double corners[4] = {1, 0.5, 1, 4.0};
  double p[6], q[6];
  ASSERT_EQ(eval_psurface_points(ps, 2, corners, p), 0);
  ASSERT_EQ(eval_srev_points(sr, 2, corners, q), 0);
  expect_point(p, q, 1e-12, "angle range start");
  expect_point(p + 3, q + 3, 1e-12, "angle range end");
  free_srevolution(&sr);
  free_string(&axis);
  free_generator(&g);
}

TEST_F(Convert, RuledSurfaceOfALineAndACubic) {
  gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {3, 0, 0}}));
  gco_generator *c2 = holding(
      6, nurbs(3, {{0, 2, 0}, {1, 3, 1}, {2, 1, 0}, {3, 2, 1}, {4, 2, 0}}, {0, 0, 0, 1, 3, 3, 3}));
  gco_string *ruling = polyline({{0, 0, 0}, {0, 2, 0}});
  for (int jdir : {0, 1}) {
    SCOPED_TRACE(jdir);
    gco_rsurface *rs = create_rsurface(1400, jdir, 0, 0, 1, ruling, c1, c2);
    ASSERT_EQ(rsurface_to_psurface(rs, &ps), 0);
    // The line is brought up to the cubic's degree, since both rails must share one degree in u.
    EXPECT_EQ(ps->degree_u, 3);
    EXPECT_EQ(ps->degree_v, 1);
    // u runs from 0 to 1 although the cubic's knots run from 0 to 3.
    std::vector<double> uv;
    for (double u : spread(0, 1, 12))
      for (double v : spread(0, 1, 2)) uv.insert(uv.end(), {u, v});
    const int n = static_cast<int>(uv.size() / 2);
    std::vector<double> a(3 * n), b(3 * n);
    ASSERT_EQ(eval_rsurface_points(rs, n, uv.data(), a.data()), 0);
    ASSERT_EQ(eval_psurface_points(ps, n, uv.data(), b.data()), 0);
    for (int i = 0; i < 3 * n; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
    free_psurface(&ps);
    // Only the ruled surface is freed in the loop, because the next pass uses the same generators
    // and ruling.
    free_rsurface(&rs);
  }
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
}

TEST_F(Convert, RaisedLineIsEvenlySpaced) {
  pc = nurbs(1, {{0, 0, 0}, {3, 6, 9}}, {2, 5});
  ASSERT_EQ(raise_line_degree(pc, 3), 0);
  // Raising the degree keeps the range 2 to 5 and the shape. The four points sit at thirds of the
  // line, so the second is (3, 6, 9) / 3.
  EXPECT_EQ(pc->npoints, 4);
  EXPECT_EQ(knots(), (std::vector<double>{2, 2, 2, 5, 5, 5}));
  expect_point(pc->points + 4, {1, 2, 3}, 1e-15);
  expect_point(pc->points + 8, {2, 4, 6}, 1e-15);
  // pc is now a cubic with four points, so a second call has to fail.
  EXPECT_EQ(raise_line_degree(pc, 4), -1) << "only a two-point line of degree 1";
}

TEST_F(Convert, UnequalDegreesWithoutALineAreElevated) {
  gco_pcurve *a = nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1});
  gco_pcurve *b = nurbs(3, {{0, 2, 0}, {1, 3, 0}, {2, 3, 0}, {3, 2, 0}}, {0, 0, 0, 1, 1, 1});
  const std::vector<double> t = spread(0, 1, 10);
  std::vector<double> ra(3 * t.size()), rb(3 * t.size());
  // The rails are sampled before the build because it elevates the lower-degree curve in place, as
  // the check on a->degree shows.
  ASSERT_EQ(eval_pcurve_points(a, 11, t.data(), 0, ra.data()), 0);
  ASSERT_EQ(eval_pcurve_points(b, 11, t.data(), 0, rb.data()), 0);
  ASSERT_EQ(build_ruled_psurface(a, b, &ps), 0);
  EXPECT_EQ(a->degree, 3);
  EXPECT_EQ(ps->degree_u, 3);
  // The rulings run from the parabola to the cubic.
  for (size_t i = 0; i < t.size(); ++i) {
    // v = 0 gives the first rail and v = 1 the second.
    const double uv[4] = {t[i], 0, t[i], 1};
    double p[6];
    ASSERT_EQ(eval_psurface_points(ps, 2, uv, p), 0);
    expect_point(p, &ra[3 * i], 1e-12, "rail 1");
    expect_point(p + 3, &rb[3 * i], 1e-12, "rail 2");
  }
  free_pcurve(&a);
  free_pcurve(&b);
}

TEST_F(Convert, KnotVectorsMerge) {
  const double k1[6] = {0, 0, 1, 2, 3, 3}, k2[5] = {10, 10, 11, 16, 16};
  double *m, *miss1, *miss2;
  int nm, n1, n2;
  ASSERT_EQ(merge_knot_vectors(k1, 6, k2, 5, &m, &nm, &miss1, &n1, &miss2, &n2), 0);
  // The second vector is scaled onto the first's range: 11 is a sixth of the way from 10 to 16 and
  // becomes 0.5. Shared end knots are not duplicated.
  EXPECT_EQ(std::vector<double>(m, m + nm), (std::vector<double>{0, 0, 0.5, 1, 2, 3, 3}));
  ASSERT_EQ(n1, 1);
  EXPECT_EQ(miss1[0], 0.5) << "in the first vector's range";
  ASSERT_EQ(n2, 2);
  // The first vector's inner knots go the other way: 1 becomes 10 + 6 / 3 = 12 and 2 becomes 14.
  EXPECT_NEAR(miss2[0], 12.0, 1e-12) << "in the second vector's range";
  EXPECT_NEAR(miss2[1], 14.0, 1e-12);
  // The caller owns the three arrays and releases them with free.
  std::free(m);
  std::free(miss1);
  std::free(miss2);
  // A vector of zero length cannot be scaled onto another range.
  const double flat[2] = {1, 1};
  EXPECT_EQ(merge_knot_vectors(k1, 6, flat, 2, &m, &nm, &miss1, &n1, &miss2, &n2), -1);
}

TEST_F(Convert, BezierPsurfaceGetsExplicitKnots) {
  std::vector<double> net(4 * 12, 1.0);
  ps = create_psurface(801, 3, 2, 4, 3, net.data(), 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0,
                       0);
  ASSERT_EQ(psurface_make_nurbs(ps), 0);
  EXPECT_EQ(ps->kind, 'n');
  // Six knots follow from four points of degree 3 in u, and four from three points of degree 2 in
  // v.
  EXPECT_EQ(std::vector<double>(ps->uknots, ps->uknots + 6),
            (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(std::vector<double>(ps->vknots, ps->vknots + 4), (std::vector<double>{0, 0, 1, 1}));
}

TEST_F(Convert, PlaneFaceGetsABilinearPsurfaceOverItsUvBox) {
  const double org[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 0, 1};
  gco_plane *plane = create_plane(2500, 0, -1, 0, 2, org, x, y);
  gco_face *face = create_face(2100, 0, 1, 1, 2, 1);
  face->nedges[0] = 2;
  // Two trimming curves; the second lies on one line (no v range of its own)
  // and carries an origin that counts.
  face->edgecurve[0] = nurbs(1, {{-1, 0.5, 0}, {2, 0.5, 0}}, {0, 1});
  face->edgecurve[1] = nurbs(1, {{0, 0, 0}, {1, 0, 0}}, {0, 1}, 0, {0, 0.5, 0});
  int nu = 0, nv = 0;
  double *uold, *unew, *vold, *vnew;
  ASSERT_EQ(plane_face_to_psurface(plane, face, &nu, &uold, &unew, &nv, &vold, &vnew, &ps), 0);
  EXPECT_EQ(nu, 2);
  EXPECT_EQ(nv, 2);
  EXPECT_EQ(uold[0], -1.0);
  EXPECT_EQ(uold[1], 2.0);
  EXPECT_EQ(unew[1], 3.0);
  // Both curves lie at v = 0.5, the second only because its origin is added to its points;
  // ignoring it would start the box at 0. The box has no height of its own and is widened by 0.01.
  EXPECT_EQ(vold[0], 0.5);
  EXPECT_NEAR(vold[1], 0.51, 1e-12);
  // The new ranges start at 0, so an old value minus the box's minimum gives the new one.
  EXPECT_NEAR(vnew[1], 0.01, 1e-12);
  EXPECT_EQ(ps->degree_u, 1);
  EXPECT_EQ(ps->degree_v, 1);
  EXPECT_EQ(ps->rational, 0);
  // A plane point at (u, v) is the psurface point at (u - umin, v - vmin).
  for (double u : {-1.0, 0.2, 2.0})
    for (double v : {0.5, 0.505, 0.51}) {
      const double a[2] = {u, v}, b[2] = {u + 1, v - 0.5};
      double p[3], q[3];
      ASSERT_EQ(eval_plane_points(plane, 1, a, p), 0);
      ASSERT_EQ(eval_psurface_points(ps, 1, b, q), 0);
      expect_point(q, p, 1e-12);
    }
  for (double *r : {uold, unew, vold, vnew}) std::free(r);
  // A face without trimming curves has no box.
  free_pcurve(&face->edgecurve[0]);
  // The edge count still says 2, so the conversion has to notice that the slots themselves are
  // empty.
  free_pcurve(&face->edgecurve[1]);
  // A separate pointer is used because ps still holds the first surface, which TearDown frees.
  gco_psurface *none = nullptr;
  EXPECT_EQ(plane_face_to_psurface(plane, face, &nu, &uold, &unew, &nv, &vold, &vnew, &none), -1);
  EXPECT_EQ(none, nullptr);
  // The failed call clears the output, which would otherwise keep the address of the array freed
  // above.
  EXPECT_EQ(uold, nullptr);
  free_face(&face);
  free_plane(&plane);
}

} // namespace
