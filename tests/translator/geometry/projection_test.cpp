// Closest points on conics, strings and the samples of pcurves.
#include "kernel_test_util.h"

using namespace kt;

namespace {

class Projection : public KernelTest {};

const double kOrigin[3] = {0, 0, 0};

struct foot_result {
  int rc;
  double foot[3], t, d;
};

foot_result on_conic(const gco_conic *k, std::initializer_list<double> p) {
  std::vector<double> q(p);
  foot_result r{};
  r.rc = project_point_to_conic(k, q.data(), r.foot, &r.t, &r.d);
  return r;
}

TEST_F(Projection, ArcCasesOfTheCentreTheFarSideAndWholeTurns) {
  gco_conic *quarter = create_conic(200, kOrigin, 2.0, 0.0, kPi / 2, kIdentity);
  // On the axis, 3 above the plane: the start, at the slanted distance.
  foot_result r = on_conic(quarter, {0, 0, 3});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.t, 0.0);
  expect_point(r.foot, {2, 0, 0}, 1e-15);
  EXPECT_NEAR(r.d, std::sqrt(13.0), 1e-15);
  // On the circle just past -pi/2: only the opposite point fits the range.
  const double a = -kPi / 2 + 0.01;
  r = on_conic(quarter, {2 * std::cos(a), 2 * std::sin(a), 0});
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.t, kPi / 2 + 0.01, 1e-12);
  expect_point(r.foot, {2 * std::cos(a + kPi), 2 * std::sin(a + kPi), 0}, 1e-12);
  // Just beyond the end within the slack: a parameter beyond the end.
  r = on_conic(quarter, {2 * std::cos(kPi / 2 + 0.05), 2 * std::sin(kPi / 2 + 0.05), 0});
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.t, kPi / 2 + 0.05, 1e-12);
  // Far off the circle the slack is 1e-6: neither side fits.
  EXPECT_EQ(on_conic(quarter, {-10, 10, 0}).rc, -1);
  free_conic(&quarter);
  gco_conic *late = create_conic(200, kOrigin, 1.0, 2 * kPi, 2.5 * kPi, kIdentity);
  r = on_conic(late, {std::cos(kPi / 4), std::sin(kPi / 4), 0});
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.t, 2 * kPi + kPi / 4, 1e-12);
  free_conic(&late);
}

TEST_F(Projection, ConicSearchesFindTheFootWithinTheRange) {
  const double x[3] = {0.6, 0.8, 0}, z[3] = {0, 0, 1};
  const std::vector<double> o = orientation(x, z);
  const double v[3] = {0.5, -1, 2};
  gco_conic *conics[] = {create_conic(204, v, 0.4, 3.0, 1.0, -1.0, 4.0, o.data()),
                         create_conic(206, v, -0.3, 1.5, 0.7, -1.1, 1.2, o.data()),
                         create_conic(208, v, 0.2, 0.8, -2.0, 3.0, o.data())};
  for (gco_conic *k : conics) {
    SCOPED_TRACE(std::string(1, k->type));
    for (double u : spread(0.02, 0.98, 9)) {
      const double t = k->start_angle + u * (k->end_angle - k->start_angle);
      double d[6];
      ASSERT_EQ(eval_conic_derivs(k, 1, &t, 0, d), 0);
      // Off the curve along its normal in the plane, near enough to stay
      // inside the curvature.
      double n[3];
      const double normal[3] = {o[2], o[5], o[8]};
      vec_cross(normal, d + 3, n);
      vec_normalise(n);
      const double p[3] = {d[0] + 0.01 * n[0], d[1] + 0.01 * n[1], d[2] + 0.01 * n[2]};
      foot_result fixed{}, tol{};
      fixed.rc = project_point_to_conic(k, p, fixed.foot, &fixed.t, &fixed.d);
      tol.rc = project_point_to_conic_tol_search(k, p, 1e-7, tol.foot, &tol.t, &tol.d);
      ASSERT_EQ(fixed.rc, 0) << t;
      ASSERT_EQ(tol.rc, 0) << t;
      EXPECT_NEAR(fixed.t, t, 1e-6);
      EXPECT_NEAR(tol.t, t, 1e-6);
      EXPECT_NEAR(fixed.d, 0.01, 1e-9);
      expect_point(fixed.foot, d, 1e-7);
    }
  }
  // A conic without its main axis, or of another kind, is an error.
  conics[0]->hmajor = 0;
  conics[2]->hmajor = 0;
  const double p[3] = {1, 1, 1};
  EXPECT_EQ(on_conic(conics[0], {1, 1, 1}).rc, -1);
  EXPECT_EQ(on_conic(conics[2], {1, 1, 1}).rc, -1);
  conics[1]->type = 'q';
  double f[3], t, d;
  EXPECT_EQ(project_point_to_conic(conics[1], p, f, &t, &d), -1);
  EXPECT_EQ(project_point_to_conic_tol_search(conics[1], p, 1e-6, f, &t, &d), -1);
  for (gco_conic *k : conics) free_conic(&k);
  gco_conic *dot = create_conic(200, kOrigin, 1.0, 0.0, 1.0, kIdentity);
  dot->hmajor = 0;
  EXPECT_EQ(on_conic(dot, {1, 0, 0}).rc, -1) << "an arc without a radius";
  free_conic(&dot);
}

TEST_F(Projection, EllipseFeetBeyondAShortRange) {
  // A short ellipse arc and points nearest other parts of the ellipse: the
  // search ends on a foot of the whole ellipse (the parameter is not
  // clamped) and leaves the range as it was.
  gco_conic *k = create_conic(204, kOrigin, 0.0, 3.0, 1.0, 0.0, 0.5, kIdentity);
  for (auto xy : {std::pair{-3.5, 0.0}, std::pair{-2.0, 0.5}, std::pair{1.0, -0.5}}) {
    foot_result r = on_conic(k, {xy.first, xy.second, 0});
    ASSERT_EQ(r.rc, 0) << xy.first;
    EXPECT_NEAR(std::pow(r.foot[0] / 3, 2) + r.foot[1] * r.foot[1], 1.0, 1e-9);
    double d[6];
    ASSERT_EQ(eval_conic_derivs(k, 1, &r.t, 0, d), 0);
    const double off[3] = {xy.first - d[0], xy.second - d[1], 0};
    EXPECT_NEAR(vec_dot(off, d + 3), 0.0, 1e-6) << "a foot: the offset is normal";
  }
  EXPECT_EQ(k->start_angle, 0.0);
  EXPECT_EQ(k->end_angle, 0.5);
  free_conic(&k);
}

TEST_F(Projection, StringsLegByLeg) {
  gco_string *line = polyline({{0, 0, 0}, {1, 0, 0}});
  const double beyond[3] = {2, 1, 0}, before[3] = {-1, 1, 0};
  double f[3], t, d;
  ASSERT_EQ(project_point_to_string_tol(line, beyond, f, &t, &d), 0);
  EXPECT_EQ(t, 2.0);
  expect_point(f, {2, 0, 0}, 1e-15);
  EXPECT_EQ(d, 1.0);
  ASSERT_EQ(project_point_to_string_tol(line, before, f, &t, &d), 0);
  EXPECT_EQ(t, -1.0);
  free_string(&line);
  // Over the joint of two legs: the earlier leg, at the joint's index.
  gco_string *bend = polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  const double over[3] = {1, 1, 0};
  ASSERT_EQ(project_point_to_string_tol(bend, over, f, &t, &d), 0);
  EXPECT_EQ(t, 1.0);
  free_string(&bend);
  // Coincident points make no leg to divide by; a lone point no string.
  gco_string *same = polyline({{1, 1, 1}, {1, 1, 1}});
  ASSERT_EQ(project_point_to_string_tol(same, over, f, &t, &d), 0);
  expect_point(f, {1, 1, 1}, 0);
  free_string(&same);
  gco_string *lone = polyline({{1, 1, 1}});
  EXPECT_EQ(project_point_to_string_tol(lone, over, f, &t, &d), -1);
  free_string(&lone);
}

TEST_F(Projection, ClampedSegment) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, p[3] = {3, 1, 0}, q[3] = {1, 1, 0};
  double f[3], t, d;
  project_point_to_segment_clamped(a, b, p, 3, f, &t, &d);
  EXPECT_EQ(t, 1.0);
  expect_point(f, b, 0);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-15);
  project_point_to_segment_clamped(a, b, q, 3, f, &t, &d);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(d, 1.0);
}

// ---- pcurve samples ---------------------------------------------------------------

gco_pcurve *bent_cubic() {
  return nurbs(3, {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}}, {0, 0, 0, 1, 2, 2, 2});
}

struct sample_result {
  int rc, interval;
  double foot[3], t, d;
};

sample_result on_samples(gco_pcurve *pc, const double *p, double tol = 1e-6) {
  sample_result r{};
  r.rc = project_point_to_pcurve_samples(pc, p, tol, r.foot, &r.t, &r.d, &r.interval);
  return r;
}

TEST_F(Projection, PointsAtSamplesAreFinal) {
  gco_pcurve *pc = bent_cubic();
  ASSERT_EQ(build_pcurve_spans(pc), 0);
  const int n = pc->spans->nsamples;
  for (int k : {0, n / 2, n - 1}) {
    SCOPED_TRACE(k);
    const double *c = pc->spans->sample_derivs + 6 * k;
    const sample_result r = on_samples(pc, c);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.interval, k == 0 ? 0 : n);
    EXPECT_NEAR(r.t, pc->spans->samples[k], 1e-12);
    EXPECT_NEAR(r.d, 0.0, 1e-12);
  }
  free_pcurve(&pc);
}

TEST_F(Projection, PointsNearTheEndsOnTheirTangents) {
  gco_pcurve *pc = bent_cubic();
  double e[12];
  const double ends[2] = {0, 2};
  ASSERT_EQ(eval_pcurve_derivs(pc, 2, ends, 0, e), 0);
  // Within 0.001 of an end and along its tangent: extrapolated, final.
  double p[3];
  for (int c = 0; c < 3; ++c) p[c] = e[6 + c] + 1e-4 * e[9 + c];
  sample_result r = on_samples(pc, p);
  EXPECT_EQ(r.interval, pc->spans->nsamples);
  EXPECT_GT(r.t, 2.0);
  for (int c = 0; c < 3; ++c) p[c] = e[c] - 1e-4 * e[3 + c];
  r = on_samples(pc, p);
  EXPECT_EQ(r.interval, 0);
  EXPECT_LT(r.t, 0.0);
  // Farther behind the start, or beyond the end: the end sample, refined
  // in the first or last interval.
  for (int c = 0; c < 3; ++c) p[c] = e[c] - 0.5 * e[3 + c];
  r = on_samples(pc, p);
  EXPECT_EQ(r.interval, 1);
  EXPECT_EQ(r.t, 0.0);
  for (int c = 0; c < 3; ++c) p[c] = e[6 + c] + 0.5 * e[9 + c];
  r = on_samples(pc, p);
  EXPECT_EQ(r.interval, pc->spans->nsamples - 1);
  EXPECT_EQ(r.t, 2.0);
  free_pcurve(&pc);
}

TEST_F(Projection, ClosedCurveBehindItsStartTakesTheEnd) {
  // A closed square-ish loop: start and end coincide at the origin.
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {2, -1, 0}, {3, 2, 0}, {-1, 3, 0}, {-1, 1, 0}, {0, 0, 0}},
                         {0, 0, 1, 2, 3, 4, 4});
  double e[12];
  const double ends[2] = {0, 4};
  ASSERT_EQ(eval_pcurve_derivs(pc, 2, ends, 0, e), 0);
  double p[3];
  for (int c = 0; c < 3; ++c) p[c] = -2e-4 * e[3 + c];
  const sample_result r = on_samples(pc, p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.interval, pc->spans->nsamples);
  EXPECT_NEAR(r.t, 4.0, 1e-3);
  free_pcurve(&pc);
}

TEST_F(Projection, SamplesBracketTheFootOfInteriorPoints) {
  gco_pcurve *pc = bent_cubic();
  for (double t : spread(0.05, 1.95, 13)) {
    double d[6];
    ASSERT_EQ(eval_pcurve_derivs(pc, 1, &t, 0, d), 0);
    const double normal[3] = {-d[4], d[3], 0};
    const double len = std::hypot(normal[0], normal[1]);
    const double p[3] = {d[0] + 0.02 * normal[0] / len, d[1] + 0.02 * normal[1] / len, 0};
    const sample_result r = on_samples(pc, p);
    ASSERT_EQ(r.rc, 0);
    const int n = pc->spans->nsamples;
    ASSERT_GE(r.interval, 1) << t;
    if (r.interval == n) {
      EXPECT_NEAR(r.t, t, 1e-6);
      continue;
    }
    EXPECT_LE(pc->spans->samples[r.interval - 1], t + 1e-9) << t;
    EXPECT_GE(pc->spans->samples[r.interval], t - 1e-9) << t;
  }
  free_pcurve(&pc);
}

TEST_F(Projection, TrimmedClosedCurveParameterWrapsOnce) {
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {2, -1, 0}, {3, 2, 0}, {-1, 3, 0}, {-1, 1, 0}, {0, 0, 0}},
                         {0, 0, 1, 2, 3, 4, 4}, 0, {0, 0, 0}, 1, {1.0, 3.5});
  const std::vector<std::pair<double, double>> cases = {
      {-0.6, 3.4},      // one period up lands inside the trim range
      {0.5, 0.5},       // one period up lands beyond the trim end
      {0.9999, 0.9999}, // within 1e-4 of the trim range below its start
      {2.0, 2.0}};      // not below the trim start
  for (auto [t, want] : cases) {
    double u = t;
    wrap_trimmed_pcurve_param(pc, &u);
    EXPECT_NEAR(u, want, 1e-12) << t;
  }
  EXPECT_EQ(pc->trim_flag, 1);
  EXPECT_EQ(pc->extents[0], 1.0);
  EXPECT_EQ(pc->extents[1], 3.5);
  // An open curve keeps its parameters.
  gco_pcurve *open = bent_cubic();
  open->trim_flag = 1;
  open->extents[0] = 0.5;
  open->extents[1] = 1.5;
  double u = -0.2;
  wrap_trimmed_pcurve_param(open, &u);
  EXPECT_EQ(u, -0.2);
  free_pcurve(&open);
  free_pcurve(&pc);
}

} // namespace
