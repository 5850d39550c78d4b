// Knot spans, basis values and derivatives, rescaling, breakpoints and sample
// parameters.
#include <cstdlib>
#include <random>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

// Frees through the library's own call, so the knots are released even when a failed assertion
// leaves the test early.
struct KnotsDeleter {
  void operator()(knrbKnots *k) const { knrbKnotsFree(k); }
};
using KnotsPtr = std::unique_ptr<knrbKnots, KnotsDeleter>;

// The vector holds the full knot list, end runs included, so it describes values.size() - order
// basis functions. The caller owns the result.
KnotsPtr knots(int order, const std::vector<double> &values) {
  knrbKnots *k = knrbKnotsNew(order, (int)values.size());
  std::copy(values.begin(), values.end(), k->knots);
  return KnotsPtr(k);
}

} // namespace

TEST(KnrbFindSpan, Table) {
  // Order 3 with 8 knots has 5 functions, so the usable spans are 2 to 4. The end value 3 belongs
  // to span 4 rather than to the empty spans after it, and 7 and -1 are clamped to the last and
  // first span.
  KnotsPtr a = knots(3, {0, 0, 0, 1, 2, 3, 3, 3});
  const std::pair<double, int> cases[] = {{0, 2}, {0.5, 2}, {1, 3}, {2.999, 4},
                                          {3, 4}, {7, 4},   {-1, 2}};
  for (auto [t, span] : cases) EXPECT_EQ(knrbKnotsFindSpan(a.get(), t), span) << t;
  KnotsPtr b = knots(3, {0, 0, 0, 1, 1, 2, 2, 2});
  EXPECT_EQ(knrbKnotsFindSpan(b.get(), 1.0), 4); // skips the empty span 3
  EXPECT_EQ(knrbKnotsFindSpan(b.get(), 2.0), 4);
  EXPECT_EQ(knrbKnotsFindSpan(b.get(), 0.99), 2);
}

TEST(KnrbFindSpan, AgreesWithALinearScan) {
  // Uniform vectors take the proportional shortcut, uneven ones the halving.
  std::mt19937 random(11);
  for (int trial = 0; trial < 40; trial++) {
    // Orders run from 1 to 5. Trials divisible by 7 have no inner knots and so leave a single
    // span.
    int order = 1 + trial % 5, inner = trial % 7 == 0 ? 0 : 3 + trial % 30;
    std::vector<double> v(order, 0.0);
    double at = 0.0;
    for (int i = 0; i < inner; i++) {
      // Odd trials skip the step about one time in four, which repeats a knot and creates empty
      // spans. Trials divisible by 6 step by exactly 1 each time and stay uniform.
      if (trial % 2 == 0 || random() % 4 != 0)
        at += trial % 3 == 0 ? 1.0 : 0.1 + (random() % 100) / 37.0;
      v.push_back(at);
    }
    // The last step is never skipped, so span n - 1 is not empty and the scan below finds an
    // answer for any t.
    at += 1.0;
    for (int i = 0; i < order; i++) v.push_back(at);
    KnotsPtr k = knots(order, v);
    int p = order - 1, n = (int)v.size() - order;
    std::uniform_real_distribution<double> pick(-0.5, at + 0.5);
    for (int j = 0; j < 200; j++) {
      // One parameter in five sits exactly on a knot from v[p] to v[n], where a wrong choice
      // between < and <= would show. The others also reach half a unit past both ends.
      double t = j % 5 == 0 ? v[p + random() % (n - p + 1)] : pick(random);
      // The last non-empty span starting at or below t, else the first one.
      int expected = -1;
      for (int i = p; i < n; i++)
        if (v[i] < v[i + 1] && (expected < 0 || v[i] <= t)) expected = i;
      EXPECT_EQ(knrbKnotsFindSpan(k.get(), t), expected) << "trial " << trial << " t " << t;
    }
  }
}

TEST(KnrbFindSpan, DisorderedKnotsStillEnd) {
  // Knots that are not in order, NaN among them, must not hang the search.
  KnotsPtr k = knots(2, {0, 0, 5, std::nan(""), 1, 3, 2, 9, 9});
  int span = knrbKnotsFindSpan(k.get(), 4.0);
  EXPECT_GE(span, 1);
  EXPECT_LE(span, 6);
}

TEST(KnrbBasis, ValuesSumToOneEverywhere) {
  KnotsPtr k = knots(4, {0, 0, 0, 0, 0.2, 0.2, 0.5, 0.9, 1, 1, 1, 1});
  for (double t = -0.5; t <= 1.5; t += 0.01) {
    int s = knrbKnotsFindSpan(k.get(), t);
    double N[KNRB_MAX_ORDER];
    knrbKnotsBasis(k.get(), t, s, N);
    double sum = N[0] + N[1] + N[2] + N[3];
    EXPECT_NEAR(sum, 1.0, 1e-13) << t;
    if (t >= 0 && t <= 1) {
      // Values are non-negative only inside the knot range. Outside it the polynomials of the end
      // span are continued and may drop below zero.
      for (int j = 0; j < 4; j++) EXPECT_GE(N[j], -1e-15);
    }
  }
  // At the clamped start the first function is 1.
  double N[KNRB_MAX_ORDER];
  knrbKnotsBasis(k.get(), 0.0, knrbKnotsFindSpan(k.get(), 0.0), N);
  EXPECT_EQ(N[0], 1.0);
  EXPECT_EQ(N[1], 0.0);
  // Extrapolated: still a partition of unity, some values negative.
  knrbKnotsBasis(k.get(), -1.0, knrbKnotsFindSpan(k.get(), -1.0), N);
  // At t = -1 the first value is ((0.2 + 1) / 0.2)^3 = 216, so large terms cancel in this sum and
  // the tolerance is wider than in the loop.
  EXPECT_NEAR(N[0] + N[1] + N[2] + N[3], 1.0, 1e-12);
  EXPECT_LT(std::min({N[0], N[1], N[2], N[3]}), 0.0);
}

TEST(KnrbBasis, DerivativesMatchFiniteDifferences) {
  KnotsPtr k = knots(5, {0, 0, 0, 0, 0, 0.3, 0.45, 0.45, 0.7, 1, 1, 1, 1, 1});
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  for (int trial = 0; trial < 50; trial++) {
    double t = pick(random);
    int s = knrbKnotsFindSpan(k.get(), t);
    double ders[KNRB_MAX_ORDER][KNRB_MAX_ORDER];
    knrbKnotsBasisDerivatives(k.get(), t, s, 3, ders);
    // Row 0 equals the plain basis.
    double N[KNRB_MAX_ORDER];
    knrbKnotsBasis(k.get(), t, s, N);
    for (int j = 0; j < 5; j++) EXPECT_NEAR(ders[0][j], N[j], 1e-14);
    // Derivative rows of a partition of unity sum to zero.
    for (int r = 1; r <= 3; r++) {
      double sum = 0;
      for (int j = 0; j < 5; j++) sum += ders[r][j];
      // Derivatives grow with inverse powers of the span width, here as small as 0.15, so rounding
      // leaves a larger remainder than in the sum of plain values.
      EXPECT_NEAR(sum, 0.0, 1e-8);
    }
    // Central differences of row r - 1 inside the same span.
    double h = 1e-6;
    // Both neighbours must lie in span s, because the same s is passed for them. Trials too close
    // to a knot are skipped.
    if (t - h < k->knots[s] || t + h >= k->knots[s + 1]) continue;
    double lo[KNRB_MAX_ORDER][KNRB_MAX_ORDER], hi[KNRB_MAX_ORDER][KNRB_MAX_ORDER];
    knrbKnotsBasisDerivatives(k.get(), t - h, s, 3, lo);
    knrbKnotsBasisDerivatives(k.get(), t + h, s, 3, hi);
    for (int r = 1; r <= 3; r++)
      for (int j = 0; j < 5; j++) {
        double fd = (hi[r - 1][j] - lo[r - 1][j]) / (2 * h);
        // The tolerance scales with the size of the derivative, since a fixed one would be too
        // strict for the large values of row 3.
        EXPECT_NEAR(ders[r][j], fd, 1e-4 * (1 + std::fabs(fd))) << "t " << t << " r " << r;
      }
  }
}

TEST(KnrbBasis, RowsAboveTheDegreeAreZero) {
  KnotsPtr k = knots(2, {0, 0, 0.5, 1, 1});
  double ders[KNRB_MAX_ORDER][KNRB_MAX_ORDER];
  // Filling the table with 99 first shows that the zeros in row 2 are written by the call and not
  // left over.
  for (auto &row : ders)
    for (double &v : row) v = 99;
  knrbKnotsBasisDerivatives(k.get(), 0.25, knrbKnotsFindSpan(k.get(), 0.25), 2, ders);
  EXPECT_EQ(ders[2][0], 0.0);
  EXPECT_EQ(ders[2][1], 0.0);
  // On the span from 0 to 0.5 the two functions are 1 - 2t and 2t, hence the slopes -2 and 2.
  EXPECT_DOUBLE_EQ(ders[1][0], -2.0);
  EXPECT_DOUBLE_EQ(ders[1][1], 2.0);
}

TEST(KnrbBasis, HighestOrderRunsInsideItsArrays) {
  // Order 50 (degree 49) with derivative rows up to 49: the limits of the tables.
  std::vector<double> v(100, 0.0);
  // Fifty zeros and fifty ones form a single span, index 49, on which all 50 functions are active.
  for (int i = 50; i < 100; i++) v[i] = 1.0;
  KnotsPtr k = knots(KNRB_MAX_ORDER, v);
  double ders[KNRB_MAX_ORDER][KNRB_MAX_ORDER];
  knrbKnotsBasisDerivatives(k.get(), 0.5, knrbKnotsFindSpan(k.get(), 0.5), 49, ders);
  double sum = 0;
  for (int j = 0; j < 50; j++) sum += ders[0][j];
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Asking for more rows than the table holds is cut at its last row.
  knrbKnotsBasisDerivatives(k.get(), 0.5, knrbKnotsFindSpan(k.get(), 0.5), 200, ders);
}

TEST(KnrbRescale, EndsLandExactly) {
  KnotsPtr k = knots(2, {0, 0, 0.3, 1, 1});
  // The knots change in place by x -> 2 + 2x, so 0.3 becomes 2.6. The ends are compared exactly
  // because later code may test for equality with them, while the inner knot may differ by
  // rounding.
  knrbKnotsRescale(k.get(), 2, 4);
  EXPECT_EQ(k->knots[0], 2.0);
  EXPECT_EQ(k->knots[1], 2.0);
  EXPECT_DOUBLE_EQ(k->knots[2], 2.6);
  EXPECT_EQ(k->knots[3], 4.0);
  EXPECT_EQ(k->knots[4], 4.0);
}

TEST(KnrbBreakpoints, Table) {
  struct Case {
    int order;
    std::vector<double> knots, expected;
  };
  // An inner knot counts as a breakpoint once its multiplicity reaches order - 1, where the curve
  // may have a corner. At order 3 a double 0.5 is listed and a single one is not; at order 2
  // single knots are enough.
  const Case cases[] = {
      {3, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0.5, 1}},
      {3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 1}},
      {2, {0, 0, 0.2, 0.7, 1, 1}, {0, 0.2, 0.7, 1}},
  };
  for (const Case &c : cases) {
    // Only the number of points matters, since the expected values come from the knots alone.
    std::vector<Cart> pts(c.knots.size() - c.order, Cart{0, 0, 0});
    CurvePtr curve(makeCurve(c.order, c.knots, pts));
    int count = -1;
    double *values = nullptr;
    knrbKnotsBreakpoints(curve.get(), &count, &values);
    EXPECT_EQ(std::vector<double>(values, values + count), c.expected);
    // The call allocates the array and the caller releases it with free.
    free(values);
  }
}

TEST(KnrbLockBreakpoints, FirstMatchOnly) {
  const double k[] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  const double params[] = {0, 0.25, 0.5, 0.5, 0.75, 0.9};
  int flags[6] = {0, 0, 0, 0, 0, 0};
  // The breakpoints are 0, 0.5 and 1. The value 0.5 occurs twice among the parameters, and just
  // the first, at index 2, is marked with -1.
  knrbKnotsLockBreakpoints(3, 8, k, 6, params, flags);
  const int expected[6] = {-1, 0, -1, 0, 0, 0}; // 1 has no parameter: nothing
  for (int i = 0; i < 6; i++) EXPECT_EQ(flags[i], expected[i]) << i;
}

TEST(KnrbSampleParameters, ChordSpacingAndOrderTwo) {
  const double k2[] = {0, 0, 0.25, 0.25, 1, 1};
  const double lengths2[] = {0, 1, 2, 3};
  double out[16];
  int count = 0;
  // At order 2 the samples are the distinct knots, so the double 0.25 appears once and the lengths
  // do not affect the result.
  knrbKnotsSampleParameters(2, 6, k2, lengths2, &count, out);
  EXPECT_EQ(std::vector<double>(out, out + count), (std::vector<double>{0, 0.25, 1}));
  // Order 4, one span, evenly spaced points: interior samples at thirds.
  const double k4[] = {2, 2, 2, 2, 5, 5, 5, 5};
  const double lengths4[] = {0, 1, 2, 3};
  knrbKnotsSampleParameters(4, 8, k4, lengths4, &count, out);
  ASSERT_EQ(count, 4);
  EXPECT_DOUBLE_EQ(out[1], 3.0);
  EXPECT_DOUBLE_EQ(out[2], 4.0);
  EXPECT_EQ(out[3], 5.0);
  // Coincident governing points still give finite, ordered samples.
  const double flat[] = {1, 1, 1, 1};
  knrbKnotsSampleParameters(4, 8, k4, flat, &count, out);
  ASSERT_EQ(count, 4);
  EXPECT_TRUE(std::isfinite(out[1]) && std::isfinite(out[2]));
  EXPECT_LT(out[1], out[2]);
}
