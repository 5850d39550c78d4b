// Curve evaluation by entity type: conics, strings, pcurves of the three
// kinds and composite curves, with the guards against short strings and
// composite curves that contain themselves.
#include "kernel_test_util.h"

using namespace kt;

namespace {

class CurveEval : public KernelTest {};

TEST_F(CurveEval, ParabolaMidRangeIsTheRotatedVertex) {
  const double vertex[3] = {1, 2, 3};
  const double x[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const std::vector<double> orient = orientation(x, z);
  gco_conic *k = create_conic(208, vertex, 0.3, 2.0, -2.0, 2.0, orient.data());
  ASSERT_NE(k, nullptr);
  Slots s;
  const int id = s.add(2, k);
  // Mode 1 maps u from 0..1 onto the range -2..2, so 0.5 is the native parameter 0, the vertex.
  // The expected point is the vertex times the orientation matrix, since the vertex is given in
  // the rotated frame.
  const double u = 0.5;
  double p[3], want[3];
  ASSERT_EQ(eval_curve_points(s.data(), id, 1, &u, 1, p), 0);
  matrix_times_vector(orient.data(), vertex, want);
  expect_point(p, want, 1e-12);
}

TEST_F(CurveEval, ConicDerivativesMatchDifferences) {
  const double vertex[3] = {0.5, -1, 2};
  const double x[3] = {0.6, 0.8, 0}, z[3] = {0, 0, 1};
  const std::vector<double> o = orientation(x, z);
  gco_conic *conics[] = {
      create_conic(200, vertex, 2.0, 0.2, 5.0, o.data()),
      create_conic(204, vertex, 0.7, 3.0, 1.5, 0.0, 6.0, o.data()),
      create_conic(206, vertex, -0.4, 1.0, 2.0, -1.2, 1.2, o.data()),
      create_conic(208, vertex, 1.1, 0.5, -3.0, 3.0, o.data()),
  };
  for (gco_conic *k : conics) {
    ASSERT_NE(k, nullptr);
    SCOPED_TRACE(std::string(1, k->type));
    for (double t : {0.1, 0.3, 0.77}) {
      // Three neighbouring parameters give a central difference about the middle one. With this h
      // the outer two stay inside 0..1 for the values of t used.
      const double h = 1e-6, ts[3] = {t - h, t, t + h};
      double p[9], d[18];
      ASSERT_EQ(eval_conic_points(k, 3, ts, 1, p), 0);
      ASSERT_EQ(eval_conic_derivs(k, 3, ts, 1, d), 0);
      // The derivative form writes six doubles per parameter, the point and then the derivative.
      // So d + 6 is the point at t and d + 9 its derivative, to be set against the neighbours in p
      // and p + 6.
      expect_point(d + 6, p + 3, 1e-12, "point of the derivative form");
      // The derivative is with respect to the native parameter.
      const double span = k->end_angle - k->start_angle;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(d[9 + c], (p[6 + c] - p[c]) / (2 * h * span), 1e-5) << c;
    }
    // Frees through the loop variable, a copy of the pointer; the array entries must not be used
    // after this loop.
    free_conic(&k);
  }
}

TEST_F(CurveEval, ParabolaWithoutCoefficientIsRefused) {
  const double vertex[3] = {0, 0, 0};
  // Creation accepts the zero coefficient; it is the evaluation that refuses it.
  gco_conic *k = create_conic(208, vertex, 0.0, 0.0, -1.0, 1.0, kIdentity);
  ASSERT_NE(k, nullptr);
  const double u = 0.5;
  // The sevens are markers: if a refused evaluation wrote a result, p[0] would change. Six values
  // leave room for the derivative form.
  double p[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(eval_conic_points(k, 1, &u, 1, p), -1);
  EXPECT_EQ(eval_conic_derivs(k, 1, &u, 1, p), -1);
  EXPECT_EQ(p[0], 7.0);
  free_conic(&k);
}

TEST_F(CurveEval, StringLegsAndExtension) {
  Slots s;
  const int id = s.add(3, polyline({{0, 0, 0}, {2, 0, 0}, {2, 4, 0}}));
  // A string has one unit of native parameter per leg, and the end legs are extended as straight
  // lines. 1.5 is the middle of the second leg; 2.5 is 1.5 times that leg from its start, (2, 0 +
  // 1.5 * 4, 0); -0.5 is half the first leg backwards.
  const double params[3] = {1.5, 2.5, -0.5};
  double p[9];
  ASSERT_EQ(eval_curve_points(s.data(), id, 3, params, 0, p), 0);
  expect_point(p, {2, 2, 0}, 1e-15);
  expect_point(p + 3, {2, 6, 0}, 1e-15, "beyond the last point");
  expect_point(p + 6, {-1, 0, 0}, 1e-15, "before the first point");
  // Normalized 0.75 over two legs is native 1.5, the first parameter above. The derivative is per
  // native unit, hence the leg (0, 4, 0) and not twice that.
  const double u = 0.75;
  double q[6];
  ASSERT_EQ(eval_curve_derivs(s.data(), id, 1, &u, 1, q), 0);
  expect_point(q, p, 1e-15);
  expect_point(q + 3, {0, 4, 0}, 1e-15, "leg vector");
}

TEST_F(CurveEval, StringsWithoutTwoPointsAreErrors) {
  gco_string *one = polyline({{1, 2, 3}});
  gco_string *none = create_string(0);
  const double u = 0.5;
  double p[6] = {7, 7, 7, 7, 7, 7};
  for (gco_string *s : {one, none}) {
    EXPECT_EQ(eval_string_points(s, 1, &u, 1, p), -1);
    EXPECT_EQ(eval_string_derivs(s, 1, &u, 1, p), -1);
  }
  EXPECT_EQ(p[0], 7.0);
  Slots slots;
  const int id = slots.add(3, one);
  EXPECT_EQ(eval_curve_points(slots.data(), id, 1, &u, 1, p), -1);
  // Just this one is freed here, because the other string was handed to slots.
  free_string(&none);
}

TEST_F(CurveEval, CompositeMembersSensesAndEnds) {
  Slots s;
  const int a = s.add(3, polyline({{0, 0, 0}, {4, 0, 0}}));
  const int b = s.add(3, polyline({{4, 0, 0}, {4, 4, 0}}));
  // The second member has sense -1 and is run from its end to its start.
  const int members[2] = {a, b}, senses[2] = {1, -1}, info[2] = {0, 0};
  const int cc = s.add(44, create_comp_crv(3700, 2, members, senses, info, 0, -1.0));
  // Two members share 0..1 equally, so u * 2 gives the member and the parameter in it: 0.25 is the
  // middle of the first, 0.75 the middle of the second, and 1.0 the end of the second, which its
  // reversed sense puts at (4, 0, 0).
  const double u[3] = {1.0, 0.25, 0.75};
  double p[9], d[18];
  ASSERT_EQ(eval_curve_points(s.data(), cc, 3, u, 1, p), 0);
  expect_point(p, {4, 0, 0}, 1e-15, "end of a reversed member is its start");
  expect_point(p + 3, {2, 0, 0}, 1e-15, "middle of the first member");
  expect_point(p + 6, {4, 2, 0}, 1e-15);
  ASSERT_EQ(eval_curve_derivs(s.data(), cc, 3, u, 1, d), 0);
  // A reversed member is travelled from (4, 4) back to (4, 0): its tangent
  // points along the composite.
  expect_point(d + 15, {0, -4, 0}, 1e-15, "tangent of the reversed member");
  expect_point(d + 9, {4, 0, 0}, 1e-15, "tangent of the forward member");
}

TEST_F(CurveEval, CompositeIndexIsClampedAtBothEnds) {
  Slots s;
  const int a = s.add(3, polyline({{0, 0, 0}, {1, 0, 0}}));
  const int b = s.add(3, polyline({{1, 0, 0}, {1, 1, 0}}));
  const int members[2] = {a, b}, senses[2] = {1, 1}, info[2] = {0, 0};
  const int cc = s.add(44, create_comp_crv(3700, 2, members, senses, info, 0, -1.0));
  // With two members the valid range is 0 to 2. Below it the first member is kept with the
  // parameter -3.5, which extends the line; from 2.0 on the end of the last member is returned.
  // 1e300 does not fit an int, so the limit has to apply to the double before any conversion.
  const double x[4] = {-3.5, 7.0, 2.0, 1e300};
  double p[12];
  ASSERT_EQ(eval_curve_points(s.data(), cc, 4, x, 0, p), 0);
  expect_point(p, {-3.5, 0, 0}, 1e-12, "before the first member: that member extended");
  expect_point(p + 3, {1, 1, 0}, 1e-15, "beyond the last member: its end");
  expect_point(p + 6, {1, 1, 0}, 1e-15);
  expect_point(p + 9, {1, 1, 0}, 1e-15);
}

TEST_F(CurveEval, CompositeThatContainsItselfIsAnError) {
  Slots s;
  const int line = s.add(3, polyline({{0, 0, 0}, {1, 0, 0}}));
  // Composite 1 holds the line and composite 2, which holds composite 1.
  const int senses[2] = {1, 1}, info[2] = {0, 0};
  // Slots hands out ids in order from 0: the line is 0 and the composites are 1, 2 and 3. That is
  // why the member lists can name a composite before it has been added.
  const int m1[2] = {line, 2}, m2[1] = {1};
  s.add(44, create_comp_crv(3700, 2, m1, senses, info, 0, -1.0));
  s.add(44, create_comp_crv(3700, 1, m2, senses, info, 0, -1.0));
  const int self[1] = {3};
  s.add(44, create_comp_crv(3700, 1, self, senses, info, 0, -1.0));
  double p[6];
  // On composite 1 this is 0.9 * 2 = 1.8, inside the second member, which leads through composite
  // 2 back to composite 1.
  const double u = 0.9;
  EXPECT_EQ(eval_curve_points(s.data(), 1, 1, &u, 1, p), -1);
  EXPECT_EQ(eval_curve_derivs(s.data(), 3, 1, &u, 1, p), -1);
  const std::string text = messages();
  EXPECT_NE(text.find("composite curve gco id 1 contains itself"), std::string::npos) << text;
  EXPECT_NE(text.find("composite curve gco id 3 contains itself"), std::string::npos) << text;
  // The first half runs on the line and never reaches the cycle.
  const double first = 0.2;
  EXPECT_EQ(eval_curve_points(s.data(), 1, 1, &first, 1, p), 0);
}

TEST_F(CurveEval, EmptyCompositeAndOtherTypesFail) {
  Slots s;
  // A composite without members has nothing to select, and a plane is no curve type; together with
  // the id -1 they must end in an error return and not in a read.
  const int empty = s.add(44, create_comp_crv(0, 0, nullptr, nullptr, nullptr, 0, 0));
  const int plane = s.add(22, create_plane(-1, 0, 0, 0, 0, nullptr, nullptr, nullptr));
  double p[6];
  const double u = 0.5;
  EXPECT_EQ(eval_curve_points(s.data(), empty, 1, &u, 1, p), -1);
  EXPECT_EQ(eval_curve_derivs(s.data(), plane, 1, &u, 1, p), -1);
  EXPECT_EQ(eval_curve_points(s.data(), -1, 1, &u, 1, p), -1);
}

TEST_F(CurveEval, TrimmedPcurveModeOneRunsOverItsExtents) {
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {4, 4, 1}}, {0, 0, 1, 2, 2}, 0,
                         {1, 1, 1}, 1, {0.2, 0.8});
  // Mode 1 spreads 0..1 over the trim extents and not over the knot range 0 to 2, so u = 0 and u =
  // 1 must match the native parameters 0.2 and 0.8.
  const double u[2] = {0, 1}, t[2] = {0.2, 0.8};
  double a[6], b[6];
  ASSERT_EQ(eval_pcurve_points(pc, 2, u, 1, a), 0);
  ASSERT_EQ(eval_pcurve_points(pc, 2, t, 0, b), 0);
  expect_point(a, b, 1e-15);
  expect_point(a + 3, b + 3, 1e-15);
  free_pcurve(&pc);
}

TEST_F(CurveEval, BsplineModeOneEndIsTheLastControlPoint) {
  gco_pcurve *pc = integer_pcurve(700, 2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 2, 1}, {5, 5, 5}});
  // Five points of degree 2 make three spans, and u = 1 lies on the final knot, where no further
  // span begins. The evaluation must stay in the last span to reach the last control point.
  const double u = 1.0;
  double p[3];
  ASSERT_EQ(eval_pcurve_points(pc, 1, &u, 1, p), 0);
  expect_point(p, {5, 5, 5}, 1e-14);
  free_pcurve(&pc);
}

TEST_F(CurveEval, EqualWeightsClearTheRationalFlagOnly) {
  gco_pcurve *pc = nurbs(2, {{0, 0, 0, 2}, {1, 2, 0, 2}, {3, 1, 0, 2}}, {0, 0, 1, 1}, 1, {0, 0, 0});
  const double t[3] = {0.0, 0.4, 1.0};
  double before[9], after[18];
  // Sampled first, because the derivative evaluation below changes the curve it is given: with
  // equal weights it sets rational from 1 to 0. The points must come out the same, not scaled by
  // the common weight 2.
  ASSERT_EQ(eval_pcurve_points(pc, 3, t, 0, before), 0);
  ASSERT_EQ(eval_nurbs_pcurve_derivs(pc, 3, t, 0, after), 0);
  EXPECT_EQ(pc->rational, 0);
  for (int i = 0; i < 3; ++i) expect_point(after + 6 * i, before + 3 * i, 1e-15);
  free_pcurve(&pc);
}

TEST_F(CurveEval, PcurveKindsAgreeThroughTheirKnots) {
  // A Bezier, the same polygon as a B-spline of one span, and the same again
  // as a NURBS curve: one curve, whichever evaluator.
  const std::vector<std::vector<double>> poly = {{0, 0, 0}, {1, 3, 0}, {3, 3, 1}, {4, 0, 2}};
  gco_pcurve *z = integer_pcurve(701, 3, poly);
  gco_pcurve *s = integer_pcurve(700, 3, poly);
  gco_pcurve *n = nurbs(3, poly, {0, 0, 0, 1, 1, 1});
  Slots slots;
  const int ids[3] = {slots.add(6, z), slots.add(6, s), slots.add(6, n)};
  // Seven steps give eight values, the count passed to the evaluators below.
  const std::vector<double> t = spread(0, 1, 7);
  std::vector<double> ref(6 * t.size()), got(6 * t.size());
  // The NURBS form goes through the slot lookup by id and serves as the reference; the other two
  // are evaluated directly from their pointers.
  ASSERT_EQ(eval_curve_derivs(slots.data(), ids[2], 8, t.data(), 0, ref.data()), 0);
  for (gco_pcurve *pc : {z, s}) {
    ASSERT_EQ(eval_pcurve_derivs(pc, 8, t.data(), 0, got.data()), 0);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-12) << pc->kind << i;
  }
}

TEST_F(CurveEval, UnusablePcurvesAreRefused) {
  // Degree 0, fewer points than the degree asks for, an unknown kind: never
  // a read outside the arrays.
  const double pts[8] = {0, 0, 0, 1, 1, 1, 1, 1}, knots[4] = {0, 0, 1, 1}, o[3] = {0, 0, 0};
  const double ext[2] = {0, 1};
  gco_pcurve *flat = create_pcurve(702, 0, 2, pts, knots, o, 0, ext, 0, 0, 0, 0, 0);
  // Degree 3 needs at least four points and has two. The four knots do fit the count 2 + 3 - 1, so
  // the number of points alone has to cause the refusal.
  gco_pcurve *short_one = create_pcurve(702, 3, 2, pts, knots, o, 0, ext, 0, 0, 0, 0, 0);
  const double u = 0.5;
  double p[6];
  for (gco_pcurve *pc : {flat, short_one}) {
    EXPECT_EQ(eval_pcurve_points(pc, 1, &u, 1, p), -1);
    EXPECT_EQ(eval_pcurve_derivs(pc, 1, &u, 1, p), -1);
    free_pcurve(&pc);
  }
  gco_pcurve *odd = nurbs(1, {{0, 0, 0}, {1, 0, 0}}, {0, 1});
  // The line is valid apart from this, so the refusal comes from the kind.
  odd->kind = 'q';
  EXPECT_EQ(eval_pcurve_points(odd, 1, &u, 1, p), -1);
  free_pcurve(&odd);
}

TEST_F(CurveEval, ParameterFarOutsideTheKnotsFailsAfterEarlierPoints) {
  gco_pcurve *pc = nurbs(1, {{0, 0, 0}, {1, 0, 0}}, {0, 1});
  // The knot range is 1 long, and extrapolation is accepted up to twice that beyond the end: 2.9
  // is 1.9 past it and passes, 3.0 is 2.0 past it and fails. The call returns -1, but the results
  // written before the bad parameter remain.
  const double t[3] = {0.5, 2.9, 3.0};
  double p[9] = {};
  EXPECT_EQ(eval_pcurve_points(pc, 3, t, 0, p), -1);
  expect_point(p, {0.5, 0, 0}, 1e-15);
  expect_point(p + 3, {2.9, 0, 0}, 1e-12, "within twice the range: extrapolated");
  free_pcurve(&pc);
}

TEST_F(CurveEval, GeneratorPointsByKind) {
  // The generator takes over the polyline, so freeing the generator is the sole release here.
  gco_generator *g = holding(3, polyline({{0, 0, 0}, {0, 0, 2}}));
  const double u = 0.5;
  double p[3];
  ASSERT_EQ(eval_generator_points(g, 1, &u, 1, p), 0);
  expect_point(p, {0, 0, 1}, 1e-15);
  free_generator(&g);
  // A generator of kind 0 holds no curve, so there is nothing to evaluate and the call has to
  // fail.
  gco_generator *point = create_generator(-1, 0, nullptr);
  EXPECT_EQ(eval_generator_points(point, 1, &u, 1, p), -1);
  free_generator(&point);
}

} // namespace
