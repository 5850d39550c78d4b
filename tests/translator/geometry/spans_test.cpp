// The span cache of pcurves and the sampled curve-curve intersections.
#include <cstdlib>

#include "kernel_test_util.h"

using namespace kt;

namespace {

// These tests build NURBS and Bezier curves, have build_pcurve_spans fill their sample cache, and
// compare its counts, parameters and values with a fresh evaluation through eval_pcurve_derivs.
// The intersection tests feed five arc parameters to the sampled searches, whose iterations come
// from a table of calls shared by the whole process. A test installs closed-form routines there,
// clears the table or restores the real calls, and the fixture's TearDown puts the real ones back.
// The last test covers the helpers for strings of one straight segment.
class Spans : public KernelTest {};

const double kOrigin3[3] = {0, 0, 0};

// Reads pc->spans directly, so build_pcurve_spans must have succeeded first. The vector is a copy
// and does not depend on the cache afterwards.
std::vector<double> params_of(const gco_pcurve *pc) {
  return {pc->spans->samples, pc->spans->samples + pc->spans->nsamples};
}

// Every cached sample holds the curve's point and derivative.
void expect_samples_on_curve(gco_pcurve *pc) {
  const gco_pcurve_spans *s = pc->spans;
  // Six doubles per sample: three for the point, three for the derivative.
  std::vector<double> d(6 * s->nsamples);
  // A failed ASSERT leaves only this helper, so the calling test still goes on to free its curve.
  ASSERT_EQ(eval_pcurve_derivs(pc, s->nsamples, s->samples, 0, d.data()), 0);
  for (int i = 0; i < 6 * s->nsamples; ++i)
    EXPECT_NEAR(s->sample_derivs[i], d[i], 1e-12) << "sample " << i / 6;
}

TEST_F(Spans, BezierSampleCounts) {
  struct row {
    int degree, rational;
    // One more than the number of parts: degree 4 makes 5 parts and so 6 samples, and the rational
    // row makes 8 parts and 9 samples.
    size_t samples;
  };
  // Two breakpoints, one interval, always split: 4 parts up to degree 3,
  // p + 1 above, 8 for a rational curve whose end tangents oppose.
  for (const row &r : {row{3, 0, 5}, row{2, 0, 5}, row{4, 0, 6}, row{5, 0, 7}, row{2, 1, 9}}) {
    SCOPED_TRACE(r.degree);
    std::vector<std::vector<double>> pts;
    for (int i = 0; i <= r.degree; ++i)
      pts.push_back({static_cast<double>(i), i % 2 ? 1.0 : 0.0, 0, 1.0 + 0.5 * r.rational * i});
    // The first leg of this polygon is (1, 5) and the last (-1, -4.5). Their dot product is -23.5,
    // so the end tangents oppose, which is what calls for 8 parts.
    if (r.rational) pts = {{0, 0, 0, 1}, {1, 5, 0, 3}, {0, 0.5, 0, 1}};
    gco_pcurve *pc = integer_pcurve(701, r.degree, pts);
    // Has to be set before the build, because the split depends on it.
    pc->rational = static_cast<short>(r.rational);
    ASSERT_EQ(build_pcurve_spans(pc), 0);
    EXPECT_EQ(params_of(pc).size(), r.samples);
    EXPECT_EQ(params_of(pc).front(), 0.0);
    EXPECT_EQ(params_of(pc).back(), 1.0);
    expect_samples_on_curve(pc);
    free_pcurve(&pc);
  }
}

// Knot 1 is repeated as often as the degree, so the curve may have a corner there and one
// derivative could not serve both sides.
TEST_F(Spans, BreakKnotGetsTwoSamplesAndAnUnsplitGap) {
  gco_pcurve *pc =
      nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 2, 0}, {5, 0, 0}}, {0, 0, 1, 1, 3, 3});
  ASSERT_EQ(build_pcurve_spans(pc), 0);
  const std::vector<double> t = params_of(pc);
  // The same offset is expected on both sides, at 0.999 and 1.001, although the intervals are 1
  // and 2 long.
  const double delta = 0.001 * 1.0;
  // No sample at the knot itself; the two around it are neighbours.
  EXPECT_EQ(std::count(t.begin(), t.end(), 1.0), 0);
  // Finds the sample just under the knot. Were it absent, the search would stop at 1.001 and the
  // check against 0.999 would fail.
  const auto below = std::find_if(t.begin(), t.end(), [&](double x) { return x > 0.99; });
  ASSERT_NE(below, t.end());
  EXPECT_NEAR(*below, 1 - delta, 1e-15);
  EXPECT_NEAR(*(below + 1), 1 + delta, 1e-15);
  EXPECT_GT(below - t.begin(), 1) << "the interval before the break was split";
  // Counted from the sample at 0.999: that one, 1.001, at least one inside the interval and the
  // end at 3 make four.
  EXPECT_GT(t.end() - below, 3) << "and the one after it";
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  expect_samples_on_curve(pc);
  // The distinct knots are 0, 1 and 3; repeats do not count.
  EXPECT_EQ(pc->spans->ndistinct, 3);
  free_pcurve(&pc);
}

TEST_F(Spans, EqualWeightsAreCachedAsPolynomial) {
  // The curve is created as rational with all weights 2. Equal weights cancel out, and the build
  // clears the flag on the curve itself, not just in the cache.
  gco_pcurve *pc = nurbs(2, {{0, 0, 0, 2}, {1, 1, 0, 2}, {2, 0, 0, 2}}, {0, 0, 1, 1}, 1);
  ASSERT_EQ(build_pcurve_spans(pc), 0);
  EXPECT_EQ(pc->rational, 0);
  EXPECT_EQ(params_of(pc).size(), 5u) << "split as a polynomial quadratic";
  free_pcurve(&pc);
}

// With degree 2 and these six knots, three basis functions overlap only between 1 and 4, so the
// curve is defined on that range and not from 0 to 5.
TEST_F(Spans, UnclampedKnotsEvaluateOnFullSpans) {
  gco_pcurve *pc =
      nurbs(2, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(build_pcurve_spans(pc), 0);
  expect_samples_on_curve(pc);
  free_pcurve(&pc);
}

TEST_F(Spans, ManyBreakpointsAreNotRefined) {
  // A quadratic of 600 points: 599 distinct knots, each a plain sample.
  std::vector<std::vector<double>> pts;
  // The extra 0 here and the extra 598 at the end double the end knots, which clamps the
  // quadratic. That gives 601 knots for 600 points.
  std::vector<double> knots = {0};
  for (int i = 0; i < 600; ++i) pts.push_back({static_cast<double>(i), (i % 3) * 0.5, 0});
  for (int i = 0; i < 599; ++i) knots.push_back(i);
  knots.push_back(598);
  gco_pcurve *pc = nurbs(2, pts, knots);
  ASSERT_EQ(build_pcurve_spans(pc), 0);
  EXPECT_EQ(pc->spans->nsamples, 599);
  free_pcurve(&pc);
}

TEST_F(Spans, EvaluationBySpanAddsTheOrigin) {
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1}, 0, {5, 5, 5});
  const double t[2] = {0.5, 1.0};
  const int spans[2] = {0, 0};
  double out[12];
  // At 0.5 the curve is at (1, 0.5, 0), and the origin moves it to (6, 5.5, 5); the derivative (2,
  // 0, 0) is left unmoved. The parameter 1.0 is the end of span 0 and is evaluated on that span.
  ASSERT_EQ(eval_pcurve_derivs_by_span(pc, 2, t, 1, spans, 1, out), 0);
  expect_point(out, {6, 5.5, 5}, 1e-15);
  expect_point(out + 3, {2, 0, 0}, 1e-15);
  expect_point(out + 6, {7, 5, 5}, 1e-15);
  free_pcurve(&pc);
}

// ---- intersections -----------------------------------------------------------------

// Stand-ins for the solid check's iterations: circles in the plane z = 0
// centred at the origin (conic arcs) against lines and other circles, in
// closed form; the crossing nearest the start point is returned.
int circle_line(void *body, int type, const gco_string *line, double point[3], double,
                double *param) {
  if (type != 2) return -1;
  const auto *k = static_cast<const gco_conic *>(body);
  const double *p = line->segments[0].points, d[2] = {p[3] - p[0], p[4] - p[1]};
  // |p + s d| = r
  const double a = d[0] * d[0] + d[1] * d[1], b = 2 * (p[0] * d[0] + p[1] * d[1]),
               c = p[0] * p[0] + p[1] * p[1] - k->hmajor * k->hmajor, disc = b * b - 4 * a * c;
  // No real root means the line misses the circle. For y = 3 the values are a = 16, b = -16 and c
  // = 12, so disc is -512.
  if (disc < 0) return -1;
  double best = 1e300, x[2] = {0, 0};
  // The roots are not limited to 0..1, so a crossing beyond the segment's ends can be returned
  // too.
  for (double s : {(-b - std::sqrt(disc)) / (2 * a), (-b + std::sqrt(disc)) / (2 * a)}) {
    const double q[2] = {p[0] + s * d[0], p[1] + s * d[1]};
    const double dist = std::hypot(q[0] - point[0], q[1] - point[1]);
    if (dist < best) {
      best = dist;
      x[0] = q[0];
      x[1] = q[1];
    }
  }
  // The point goes both ways: the start of the iteration on entry, the crossing on return.
  point[0] = x[0];
  point[1] = x[1];
  point[2] = 0;
  *param = std::atan2(x[1], x[0]);
  return 0;
}

// Two crossings 0.004 apart, whichever end the iteration starts from.
int near_touch(void *, int, void *, int, double point[3], double, double *param) {
  // The side must be read before the point is overwritten.
  const bool left = point[0] < 0;
  point[0] = left ? -0.002 : 0.002;
  point[1] = 1.0;
  point[2] = 0;
  *param = std::atan2(point[1], point[0]);
  return 0;
}

// Owns the curves and the result arrays, so a test that stops at a failed ASSERT still has them
// freed in TearDown.
class SpanIntersections : public Spans {
 protected:
  void install(decltype(rk_kernel_repair_calls::intersect_curve_with_line) line,
               decltype(rk_kernel_repair_calls::intersect_curve_pair) pair) {
    // The braces zero the whole table, so calls not set below stay null.
    rk_kernel_repair_calls calls{};
    calls.intersect_curve_with_line = line;
    calls.intersect_curve_pair = pair;
    set_kernel_repair_calls(&calls);
  }
  void TearDown() override {
    // The table outlives the test; without this, later tests in the process would run with the
    // routines installed here.
    rk_repair_install_kernel_calls();
    std::free(u);
    std::free(v);
    free_string(&line);
    free_conic(&arc);
    Spans::TearDown();
  }
  // The upper half of the unit circle, sampled five times, and a line
  // crossing it twice.
  gco_conic *arc = create_conic(200, kOrigin3, 1.0, 0.0, kPi, kIdentity);
  gco_string *line = polyline({{-2, 0.5, 0}, {2, 0.5, 0}});
  // The 4 counts intervals. The searches are told there are 5 parameters, so both numbers must
  // change together.
  const std::vector<double> t = spread(0, kPi, 4);
  // Starts at -1 so that a count of 0 shows the search wrote it.
  int n = -1;
  double *u = nullptr, *v = nullptr;
};

TEST_F(SpanIntersections, ArcAgainstALine) {
  install(circle_line, nullptr);
  ASSERT_EQ(intersect_string_with_curve(arc, 2, line, 1e-6, 5, t.data(), &n, &u, &v), 0);
  ASSERT_EQ(n, 2);
  std::vector<double> us(u, u + 2), vs(v, v + 2);
  // Sorted separately because the order of the crossings is not fixed. The pairing is therefore
  // not checked: the larger u belongs to the smaller v.
  std::sort(us.begin(), us.end());
  std::sort(vs.begin(), vs.end());
  EXPECT_NEAR(us[0], kPi / 6, 1e-12);
  EXPECT_NEAR(us[1], 5 * kPi / 6, 1e-12);
  EXPECT_NEAR(vs[0], (2 - std::sqrt(0.75)) / 4, 1e-12);
  EXPECT_NEAR(vs[1], (2 + std::sqrt(0.75)) / 4, 1e-12);
  std::free(u);
  std::free(v);
  // Cleared so that the null checks below test the next search and TearDown does not free the
  // arrays twice.
  u = v = nullptr;
  // A line that misses the arc: success with nothing.
  gco_string *far = polyline({{-2, 3, 0}, {2, 3, 0}});
  ASSERT_EQ(intersect_string_with_curve(arc, 2, far, 1e-6, 5, t.data(), &n, &u, &v), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(v, nullptr);
  free_string(&far);
}

TEST_F(SpanIntersections, TwoTouchesWithinTheToleranceCountOnce) {
  install(nullptr, near_touch);
  const double c[3] = {0, 2, 0};
  // The lower half of a circle around (0, 2), whose lowest point meets the top of the arc at (0,
  // 1).
  gco_conic *other = create_conic(200, c, 1.0, kPi, 2 * kPi, kIdentity);
  // The tolerance of 0.01 exceeds the 0.004 between the two reported crossings, so they merge.
  ASSERT_EQ(intersect_curve_spans(arc, 2, other, 2, 0.01, 5, t.data(), &n, &u, &v), 0);
  EXPECT_EQ(n, 1);
  free_conic(&other);
}

// Without the iterations a search cannot tell "no crossing" from "not looked
// for": it fails and says what is missing. The solid check's iterations find
// the crossings.
TEST_F(SpanIntersections, WithoutTheIterationsTheSearchFailsWithThemItFinds) {
  set_kernel_repair_calls(nullptr);
  EXPECT_EQ(intersect_string_with_curve(arc, 2, line, 1e-6, 5, t.data(), &n, &u, &v), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(u, nullptr);
  EXPECT_NE(messages().find("not installed"), std::string::npos);
  rk_repair_install_kernel_calls();
  ASSERT_EQ(intersect_string_with_curve(arc, 2, line, 1e-6, 5, t.data(), &n, &u, &v), 0);
  ASSERT_EQ(n, 2);
  std::vector<double> us(u, u + 2);
  std::sort(us.begin(), us.end());
  // Looser than the 1e-12 used with the closed form, and equal to the tolerance given to the
  // search.
  EXPECT_NEAR(us[0], kPi / 6, 1e-6);
  EXPECT_NEAR(us[1], 5 * kPi / 6, 1e-6);
}

TEST_F(Spans, StraightStrings) {
  gco_string *a = polyline({{0, 0, 0}, {2, 0, 0}});
  gco_string *b = polyline({{1, -1, 0}, {1, 3, 0}});
  gco_string *parallel = polyline({{0, 1, 0}, {2, 1, 0}});
  gco_string *dot = polyline({{1, 1, 1}, {1, 1, 1}});
  gco_string *bent = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  double t1, t2, x[3];
  ASSERT_EQ(intersect_line_segments(a, b, &t1, &t2, x), 0);
  // The strings meet at (1, 0, 0), halfway along a and one quarter of the way from y = -1 to y = 3
  // along b.
  EXPECT_NEAR(t1, 0.5, 1e-15);
  EXPECT_NEAR(t2, 0.25, 1e-15);
  expect_point(x, {1, 0, 0}, 1e-15);
  EXPECT_EQ(intersect_line_segments(a, parallel, &t1, &t2, x), -1);
  EXPECT_EQ(intersect_line_segments(a, bent, &t1, &t2, x), -1);
  // Must come before the call with dot, which produces this very message; a string with a bend is
  // refused without it.
  EXPECT_EQ(messages().find("string length too small"), std::string::npos);
  EXPECT_EQ(intersect_line_segments(a, dot, &t1, &t2, x), -1);
  EXPECT_NE(messages().find("ERROR: string length too small (< 0. 0000000001) - not processed"),
            std::string::npos);
  double ends[6], dir[3];
  ASSERT_EQ(get_line_direction(b, ends, dir), 0);
  expect_point(dir, {0, 1, 0}, 0);
  for (gco_string *s : {a, b, parallel, dot, bent}) free_string(&s);
}

} // namespace
