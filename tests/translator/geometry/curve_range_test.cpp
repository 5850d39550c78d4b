// Curve ranges, closure, end points, lengths, knot insertion, cutting,
// trimming and reversal.
#include <cstdlib>

#include "kernel_test_util.h"

using namespace kt;

namespace {

// Curve records are built with known geometry, put through the range operations, and compared with
// points or numbers worked out beforehand. Operations that should keep the shape are checked by
// sampling the curve before and after and pairing the parameters that belong together. The
// low-level knot routines work on loose arrays taken from a record, whereas trimming and reversal
// change the record itself. Failures are judged by the return value, some also by the text in
// messages() or by the record staying unchanged.
class CurveRange : public KernelTest {};

// Points of a pcurve at native parameters.
std::vector<double> points_at(const gco_pcurve *pc, const std::vector<double> &t) {
  std::vector<double> p(3 * t.size());
  // EXPECT and not ASSERT: an ASSERT leaves with an empty return, which does not compile in a
  // function with a result.
  EXPECT_EQ(eval_pcurve_points(pc, static_cast<int>(t.size()), t.data(), 0, p.data()), 0);
  return p;
}

// Five points of degree 3 carry 7 knots (points + degree - 1), with one inner knot at 1 on the
// range 0 to 2. The points are stored relative to the origin (10, 20, 30). The caller frees the
// curve.
gco_pcurve *sample_cubic() {
  return nurbs(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {5, 0, 2}}, {0, 0, 0, 1, 2, 2, 2},
               0, {10, 20, 30});
}

TEST_F(CurveRange, ExtentsByType) {
  Slots s;
  const int str = s.add(3, polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}}));
  const int pc = s.add(6, nurbs(1, {{0, 0, 0}, {1, 0, 0}}, {2, 5}, 0, {0, 0, 0}, 1, {2.5, 4}));
  const int cc = s.add(44, create_comp_crv(0, 0, nullptr, nullptr, nullptr, 0, 0));
  double a, b;
  ASSERT_EQ(get_curve_extents(s.data(), str, &a, &b), 0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 1.0);
  ASSERT_EQ(get_curve_extents(s.data(), pc, &a, &b), 0);
  EXPECT_EQ(a, 2.5);
  EXPECT_EQ(b, 4.0);
  // With the flag cleared the extents 2.5 to 4 are still stored but no longer count; the range is
  // that of the knots.
  static_cast<gco_pcurve *>(s.data()[pc].body)->trim_flag = 0;
  ASSERT_EQ(get_curve_extents(s.data(), pc, &a, &b), 0);
  EXPECT_EQ(a, 2.0);
  EXPECT_EQ(b, 5.0);
  EXPECT_EQ(get_curve_extents(s.data(), cc, &a, &b), -1);
  // Reading messages() empties it, so the text is kept for both searches.
  const std::string text = messages();
  EXPECT_NE(text.find("Error in definition of curve extents"), std::string::npos);
  EXPECT_NE(text.find("- unsupported curve type 44"), std::string::npos);
}

TEST_F(CurveRange, ClosureByType) {
  const double c[3] = {0, 0, 0};
  Slots s;
  // About 5.3e-6 short of a full turn, and still closed; the range comes back as it was given, not
  // rounded up to 2 pi.
  const int full = s.add(2, create_conic(200, c, 1.0, 0.0, 6.28318, kIdentity));
  const int part = s.add(2, create_conic(200, c, 1.0, 0.0, 3.0, kIdentity));
  // First and last point coincide, yet a string is reported as open.
  const int str = s.add(3, polyline({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}));
  const int loop = s.add(6, nurbs(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {0, 1, 2, 3}));
  const int face = s.add(25, nullptr);
  int closed = -1;
  double r[2];
  ASSERT_EQ(check_curve_closed(&s.data()[full], &closed, r), 0);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(r[1], 6.28318);
  ASSERT_EQ(check_curve_closed(&s.data()[part], &closed, r), 0);
  EXPECT_EQ(closed, 0);
  ASSERT_EQ(check_curve_closed(&s.data()[str], &closed, r), 0);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(r[1], 1.0);
  ASSERT_EQ(check_curve_closed(&s.data()[loop], &closed, r), 0);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(r[1], 3.0);
  EXPECT_EQ(check_curve_closed(&s.data()[face], &closed, r), -1);
  EXPECT_NE(messages().find("Error in checking of curve for closed condition"), std::string::npos);
  // The closure tests are the kernel's own: they need nothing installed.
  set_kernel_repair_calls(nullptr);
  ASSERT_EQ(check_curve_closed(&s.data()[loop], &closed, r), 0);
  EXPECT_EQ(closed, 1);
  rk_repair_install_kernel_calls();
}

TEST_F(CurveRange, EndPointsAndMovingThem) {
  gco_pcurve *pc = sample_cubic();
  double ends[6];
  ASSERT_EQ(get_pcurve_end_points(pc, ends), 0);
  expect_point(ends, {10, 20, 30}, 0);
  expect_point(ends + 3, {15, 20, 32}, 0);
  pc->trim_flag = 1;
  pc->extents[0] = 0.5;
  pc->extents[1] = 1.5;
  ASSERT_EQ(get_pcurve_end_points(pc, ends), 0);
  const std::vector<double> inside = points_at(pc, {0.5, 1.5});
  expect_point(ends, inside.data(), 1e-15);
  pc->trim_flag = 0;

  // A span cache of two samples: the moved end's sample follows the curve.
  pc->spans = static_cast<gco_pcurve_spans *>(std::calloc(1, sizeof(gco_pcurve_spans)));
  pc->spans->nsamples = 2;
  pc->spans->samples = static_cast<double *>(std::calloc(2, sizeof(double)));
  pc->spans->sample_derivs = static_cast<double *>(std::calloc(12, sizeof(double)));
  const double target[3] = {9, 9, 9};
  ASSERT_EQ(set_pcurve_end_point(pc, target, 1), 0);
  // Four values per point put the fifth at 16. The target is stored less the origin: 9 - 10, 9 -
  // 20, 9 - 30.
  expect_point(pc->points + 16, {-1, -11, -21}, 0);
  const double u = 1.0;
  double want[6];
  ASSERT_EQ(eval_nurbs_pcurve_derivs(pc, 1, &u, 1, want), 0);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(pc->spans->sample_derivs[6 + c], want[c]);
  EXPECT_EQ(set_pcurve_end_point(pc, target, 2), -1);
  free_pcurve(&pc);
}

TEST_F(CurveRange, ArcLengthEstimateIsExactOnCircles) {
  // Each array is a point and its tangent. These two are a quarter turn apart on the unit circle,
  // so the answer is pi / 2 and not the chord of 1.414.
  const double a[6] = {1, 0, 0, 0, 1, 0}, b[6] = {0, 1, 0, -1, 0, 0};
  double l;
  estimate_arc_length(a, b, &l);
  EXPECT_NEAR(l, kPi / 2, 1e-14);
  const double flat[6] = {0, 0, 0, 0, 0, 0}, near[6] = {1e-7, 0, 0, 1, 0, 0};
  estimate_arc_length(flat, near, &l);
  EXPECT_EQ(l, 0.0);
  const double far[6] = {2, 0, 0, 0, 0, 0};
  estimate_arc_length(flat, far, &l);
  EXPECT_EQ(l, 2.0) << "no usable tangent: the chord";
}

TEST_F(CurveRange, LengthsOfPcurvesConicsAndStrings) {
  const double c[3] = {0, 0, 0};
  gco_conic *arc = create_conic(200, c, 2.0, 0.0, kPi, kIdentity);
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(conic_to_pcurve(arc, &pc), 0);
  double l = 0;
  ASSERT_EQ(get_pcurve_length(pc, &l), 0);
  // Radius 2 over half a turn. The same curve as a pcurve is allowed 1e-9, while the arc below
  // must give the product exactly.
  EXPECT_NEAR(l, 2 * kPi, 1e-9);
  get_conic_length(arc, &l);
  EXPECT_EQ(l, 2 * kPi);
  gco_conic *ellipse = create_conic(204, c, 0.0, 3.0, 1.0, 0.0, 2 * kPi, kIdentity);
  get_conic_length(ellipse, &l);
  EXPECT_NEAR(l, 13.36489322, 1e-4); // the complete elliptic integral, 4 a E(e)
  gco_string *s = polyline({{0, 0, 0}, {3, 4, 0}, {3, 4, 2}});
  get_string_length(s, &l);
  EXPECT_EQ(l, 7.0);
  free_conic(&arc);
  free_conic(&ellipse);
  free_pcurve(&pc);
  free_string(&s);
}

TEST_F(CurveRange, DistinctKnots) {
  const double knots[9] = {0, 0, 0, 1, 1 + 1e-9, 2, 3, 3, 3};
  int n;
  double *v;
  // Knots 1 and 1 + 1e-9 merge into the first of them, so nine knots leave four values. The array
  // is new and the caller frees it.
  get_distinct_knots(knots, 9, 3, &n, &v);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 1.0);
  EXPECT_EQ(v[2], 2.0);
  EXPECT_EQ(v[3], 3.0);
  std::free(v);
}

TEST_F(CurveRange, InsertingAnExistingKnotKeepsTheCurve) {
  gco_pcurve *pc = sample_cubic();
  const std::vector<double> t = spread(0, 2, 40), before = points_at(pc, t);
  split_points split(pc);
  // insert_knot writes into the caller's arrays and is told no capacity, so they need room
  // beforehand: one insertion takes 5 points to 6 and 7 knots to 8.
  split.xyz.resize(3 * 7);
  split.w.resize(7);
  std::vector<double> knots(pc->knots, pc->knots + 7);
  knots.resize(9);
  int n = 5;
  ASSERT_EQ(insert_knot(split.xyz.data(), &n, 3, knots.data(), 0, split.w.data(), 3, 1.0, 1), 0);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(std::vector<double>(knots.begin(), knots.begin() + 8),
            (std::vector<double>{0, 0, 0, 1, 1, 2, 2, 2}));
  for (size_t i = 0; i < t.size(); ++i) {
    double p[3];
    ASSERT_EQ(eval_nurbs_derivs(split.xyz.data(), n, 3, knots.data(), 0, nullptr, 3, 0, t[i], p),
              0);
    // The loose points lack the origin that points_at includes.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c] + pc->origin[c], before[3 * i + c], 1e-12);
  }
  free_pcurve(&pc);
}

TEST_F(CurveRange, InsertionIntoARationalBezier) {
  // Room for a fourth point, a fourth weight and a fifth knot, which the insertion adds in place.
  double pts[12] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
  double w[4] = {1, 2, 1};
  double k4[5] = {0, 0, 1, 1};
  int n = 3;
  ASSERT_EQ(insert_knot(pts, &n, 2, k4, 1, w, 3, 0.5, 1), 0);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(w[0], 1.0);
  // The new weights lie halfway between old ones: (1 + 2) / 2 and (2 + 1) / 2. Points are blended
  // with their weights and divided again: half of 2 * (1, 1, 0), over 1.5, gives (2/3, 2/3, 0).
  EXPECT_DOUBLE_EQ(w[1], 1.5);
  EXPECT_DOUBLE_EQ(w[2], 1.5);
  EXPECT_EQ(w[3], 1.0);
  // Cartesian points back: (1, 1, 0) weighted 2 blends with its neighbours.
  expect_point(pts + 3, {2.0 / 3, 2.0 / 3, 0}, 1e-15);
  expect_point(pts + 6, {4.0 / 3, 2.0 / 3, 0}, 1e-15);
  expect_point(pts + 9, {2, 0, 0}, 0);
}

TEST_F(CurveRange, CutsKeepEitherSide) {
  gco_pcurve *pc = sample_cubic();
  for (int side : {1, 2}) {
    for (double at : {0.5, 1.0, 1.0 + 5e-8, 1.0 - 5e-8}) {
      SCOPED_TRACE(testing::Message() << "side " << side << " at " << at);
      // Side 1 keeps the part before the cut and side 2 the part after it. The cut works in place,
      // so each pass starts from fresh copies and pc stays as the reference.
      split_points split(pc);
      split.xyz.resize(3 * 9);
      split.w.resize(9);
      std::vector<double> knots(pc->knots, pc->knots + 7);
      knots.resize(11);
      int n = 5;
      ASSERT_EQ(
          cut_bspline_at(split.xyz.data(), &n, 3, knots.data(), 0, split.w.data(), 3, at, side), 0);
      // n points of degree 3 have n + 2 knots, so the last is at n + 1.
      const double lo = knots[0], hi = knots[n + 1];
      // A cut within 1e-7 of the range snaps onto the interior knot at 1.
      const double expect_end = std::fabs(at - 1.0) < 3e-7 ? 1.0 : at;
      EXPECT_NEAR(side == 1 ? hi : lo, expect_end, side == 1 ? 1e-6 : 1e-6);
      for (double t : spread(lo, hi, 10)) {
        double p[3];
        ASSERT_EQ(eval_nurbs_derivs(split.xyz.data(), n, 3, knots.data(), 0, nullptr, 3, 0, t, p),
                  0);
        // A cut keeps the parameters, so both curves are compared at the same t; trim_pcurve, in
        // contrast, moves the start to 0.
        const std::vector<double> want = points_at(pc, {t});
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c] + pc->origin[c], want[c], 1e-9) << t;
      }
    }
  }
  double pts[15] = {}, w[5] = {}, knots[11] = {0, 0, 0, 1, 2, 2, 2};
  int n = 5;
  EXPECT_EQ(cut_bspline_at(pts, &n, 3, knots, 0, w, 3, 2.5, 1), -1);
  EXPECT_EQ(cut_bspline_at(pts, &n, 3, knots, 0, w, 3, 1.0, 3), -1);
  free_pcurve(&pc);
}

TEST_F(CurveRange, TrimToTheExtents) {
  gco_pcurve *pc = sample_cubic();
  const std::vector<double> t = spread(0.5, 1.5, 20), before = points_at(pc, t);
  pc->trim_flag = 1;
  pc->extents[0] = 0.5;
  pc->extents[1] = 1.5;
  ASSERT_EQ(trim_pcurve(&pc), 0);
  EXPECT_EQ(pc->kind, 'n');
  EXPECT_EQ(pc->trim_flag, 0);
  const int nk = pc->npoints + pc->degree - 1;
  ASSERT_GE(nk, 6);
  // Both ends must carry a knot three times, as the degree asks, so that the curve starts and ends
  // on its outer points.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pc->knots[i], 0.0);
    EXPECT_NEAR(pc->knots[nk - 1 - i], 1.0, 1e-15);
  }
  EXPECT_EQ(pc->extents[0], 0.0);
  EXPECT_NEAR(pc->extents[1], 1.0, 1e-15);
  std::vector<double> shifted = t;
  // Trimming renumbers the range from 0: 0.5 to 1.5 becomes 0 to 1, so the point once at 0.75 is
  // now at 0.25.
  for (double &v : shifted) v -= 0.5;
  const std::vector<double> after = points_at(pc, shifted);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << i;
  free_pcurve(&pc);
}

TEST_F(CurveRange, TrimOfBsplineAndBezierKinds) {
  gco_pcurve *z = integer_pcurve(701, 2, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}});
  const std::vector<double> before = points_at(z, spread(0.25, 1, 6));
  z->trim_flag = 1;
  z->extents[0] = 0.25;
  z->extents[1] = 1.0;
  ASSERT_EQ(trim_pcurve(&z), 0);
  EXPECT_EQ(z->kind, 'n');
  const std::vector<double> after = points_at(z, spread(0, 0.75, 6));
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-14);
  free_pcurve(&z);
}

TEST_F(CurveRange, TrimWithinTheRangeOnlyClearsTheFlag) {
  gco_pcurve *pc = sample_cubic();
  pc->trim_flag = 1;
  // 1e-10 inside either end is too little to cut, so knots and point count stay as they are.
  pc->extents[0] = 1e-10;
  pc->extents[1] = 2.0 - 1e-10;
  const std::vector<double> knots(pc->knots, pc->knots + 7);
  ASSERT_EQ(trim_pcurve(&pc), 0);
  EXPECT_EQ(pc->trim_flag, 0);
  EXPECT_EQ(std::vector<double>(pc->knots, pc->knots + 7), knots);
  EXPECT_EQ(pc->npoints, 5);
  free_pcurve(&pc);
}

TEST_F(CurveRange, FailedEndCutLeavesTheCurveAsItWas) {
  gco_pcurve *pc = sample_cubic();
  // The start at 0.5 could be cut but the end at 0.3 cannot, so the call fails with half of its
  // work possible. These copies show that none of it reaches the record.
  const std::vector<double> points(pc->points, pc->points + 20), knots(pc->knots, pc->knots + 7);
  pc->trim_flag = 1;
  pc->extents[0] = 0.5;
  pc->extents[1] = 0.3; // the end lies before the start: its cut cannot be made
  EXPECT_EQ(trim_pcurve(&pc), -1);
  EXPECT_NE(messages().find("trim value outside curve range"), std::string::npos);
  EXPECT_EQ(pc->npoints, 5);
  EXPECT_EQ(std::vector<double>(pc->points, pc->points + 20), points);
  EXPECT_EQ(std::vector<double>(pc->knots, pc->knots + 7), knots);
  EXPECT_EQ(pc->trim_flag, 1);
  free_pcurve(&pc);
}

TEST_F(CurveRange, TinyExtentAtTheOtherEndIsRefused) {
  gco_pcurve *pc = sample_cubic();
  pc->trim_flag = 1;
  // An extent 1e-9 long is too small to trim to, so the call fails. The message prints six
  // decimals, which is why both ends read 2.000000.
  pc->extents[0] = 2.0 - 1e-9;
  pc->extents[1] = 2.0;
  EXPECT_EQ(trim_pcurve(&pc), -1);
  const std::string text = messages();
  EXPECT_NE(text.find("Error in trim - parametric extent too small"), std::string::npos);
  EXPECT_NE(text.find("Extent from 2.000000 to 2.000000"), std::string::npos);
  EXPECT_EQ(pc->npoints, 5);
  free_pcurve(&pc);
}

TEST_F(CurveRange, ReversalMirrorsKnotsExtentsAndPoints) {
  gco_pcurve *pc = nurbs(2, {{0, 0, 0}, {1, 1, 0}, {3, 0, 0}, {4, 2, 0}}, {0, 0, 1, 3, 3}, 0,
                         {1, 1, 1}, 1, {0.5, 2});
  gco_pcurve *copy = copy_pcurve(&pc);
  reverse_pcurve(&pc);
  // Each knot k becomes 3 - k and the order is turned, so the inner knot 1 becomes 2. The extents
  // do likewise, 0.5 to 2 giving 1 to 2.5.
  EXPECT_EQ(std::vector<double>(pc->knots, pc->knots + 5), (std::vector<double>{0, 0, 2, 3, 3}));
  EXPECT_EQ(pc->extents[0], 1.0);
  EXPECT_EQ(pc->extents[1], 2.5);
  for (double t : spread(0, 3, 9)) {
    const std::vector<double> a = points_at(pc, {3 - t}), b = points_at(copy, {t});
    expect_point(a.data(), b.data(), 1e-14);
  }
  free_pcurve(&pc);
  free_pcurve(&copy);
}

TEST_F(CurveRange, ReversalMirrorsTheSpanCache) {
  gco_pcurve *pc = nurbs(1, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, {0, 1, 4});
  auto *s = static_cast<gco_pcurve_spans *>(std::calloc(1, sizeof(gco_pcurve_spans)));
  s->ndistinct = 3;
  s->distinct_knots = static_cast<double *>(std::malloc(3 * sizeof(double)));
  s->multiplicities = static_cast<int *>(std::malloc(3 * sizeof(int)));
  const double d[3] = {0, 1, 4};
  const int m[3] = {1, 1, 2};
  std::copy(d, d + 3, s->distinct_knots);
  std::copy(m, m + 3, s->multiplicities);
  s->nsamples = 3;
  // With one array for both, the mirroring must happen once; a second pass would bring back 0, 1,
  // 4.
  s->samples = s->distinct_knots; // the cache's samples are its distinct knots
  s->sample_derivs = static_cast<double *>(std::malloc(18 * sizeof(double)));
  // Each value is its index. Sample r has its point at 6r and its derivative at 6r + 3; after
  // reversal sample 0 holds old sample 2, so 12 and -15.
  for (int i = 0; i < 18; ++i) s->sample_derivs[i] = i;
  pc->spans = s;
  reverse_pcurve(&pc);
  EXPECT_EQ(std::vector<double>(s->distinct_knots, s->distinct_knots + 3),
            (std::vector<double>{0, 3, 4}));
  EXPECT_EQ(std::vector<int>(s->multiplicities, s->multiplicities + 3),
            (std::vector<int>{2, 1, 1}));
  // The middle sample keeps its place, its derivative negated.
  EXPECT_EQ(s->sample_derivs[0], 12.0);
  EXPECT_EQ(s->sample_derivs[3], -15.0);
  EXPECT_EQ(s->sample_derivs[6], 6.0);
  EXPECT_EQ(s->sample_derivs[9], -9.0);
  free_pcurve(&pc);
}

TEST_F(CurveRange, ParameterSpaceLine) {
  gco_pcurve *line = nullptr;
  ASSERT_EQ(create_uv_line(1, 2, 3, 6, &line), line);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->kind, 'n');
  EXPECT_EQ(line->degree, 1);
  EXPECT_EQ(line->iges_type, 1);
  const std::vector<double> mid = points_at(line, {0.5});
  expect_point(mid.data(), {2, 4, 0}, 0);
  free_pcurve(&line);
}

TEST_F(CurveRange, VertexEdgeListGrows) {
  Slots s;
  const double xyz[3] = {0, 0, 0};
  const int edges[1] = {7};
  const int v = s.add(23, create_vertex(2300, xyz, 1, 1, edges));
  const int str = s.add(3, polyline({{0, 0, 0}, {1, 0, 0}}));
  ASSERT_EQ(add_vertex_edge(s.data(), v, 9), 0);
  // Looked up after the call, as a list that grew may have moved to new memory.
  const auto *vx = static_cast<const gco_vertex *>(s.data()[v].body);
  EXPECT_EQ(std::vector<int>(vx->edges, vx->edges + vx->nedges), (std::vector<int>{7, 9}));
  EXPECT_EQ(add_vertex_edge(s.data(), str, 9), -1);
}

} // namespace
