// Curves through given points: the constructors' parameters, knots and control
// points on small cases worked by hand, their errors, and every curve passing
// through its points at its parameters.
#include <array>
#include <random>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

using Points = std::vector<std::array<double, 3>>;

// Views the points as rows of three without copying; the pointer is valid only while the vector
// lives and is not resized.
const double (*raw(const Points &p))[3] { return reinterpret_cast<const double(*)[3]>(p.data()); }

// Divides out the weight, so rational and plain curves compare alike.
std::vector<std::array<double, 3>> controlPoints(const knrbCurve *c) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < c->polygon->count; i++) {
    const double *h = c->polygon->points[i];
    out.push_back({h[0] / h[3], h[1] / h[3], h[2] / h[3]});
  }
  return out;
}

// Largest distance of the curve at params[i] from point i.
double worstMiss(const knrbCurve *c, const Points &points, const std::vector<double> &params) {
  double worst = 0.0;
  for (size_t i = 0; i < points.size(); i++) {
    double q[3];
    knrbCurveGetPoint(c, params[i], q);
    worst = std::max(worst, dist(q, points[i].data()));
  }
  return worst;
}

// Steps of 1 in x with jitter below 0.4 either way leave neighbours more than 0.2 apart, so no two
// points coincide and chord lengths are never zero. A fixed seed repeats the same points on each
// run.
Points wavy(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  Points p;
  for (int i = 0; i < n; i++)
    p.push_back({i + jitter(random), std::sin(0.7 * i) + jitter(random), jitter(random)});
  return p;
}

// The two legs are equally long, so the middle parameter is 0.5. With order 2 it also becomes the
// inner knot, and the control points are the data points themselves.
TEST(Interpolation, OrderTwoThroughThreePointsIsThePolyline) {
  Points p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  std::vector<double> params(3);
  CurvePtr c(knrbCurveCreateFromPoints(2, 3, raw(p), params.data()));
  ASSERT_TRUE(c);
  EXPECT_EQ(params, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{0, 0, 0.5, 1, 1}));
  EXPECT_EQ(c->rational, 0);
  const auto control = controlPoints(c.get());
  ASSERT_EQ(control.size(), 3u);
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(control[i][k], p[i][k], 1e-15);
}

// Four points of order 4 need 8 knots, and the clamped ends use them up, so no inner knot is left
// to place.
TEST(Interpolation, OrderFourThroughFourPointsIsOneBezierPiece) {
  Points p = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}};
  std::vector<double> params(4);
  CurvePtr c(knrbCurveCreateFromPoints(4, 4, raw(p), params.data()));
  ASSERT_TRUE(c);
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_LT(worstMiss(c.get(), p, params), 1e-12);
}

// The call writes to the caller's array: the last value 0.8 comes back as 1, the end of the knots.
// The check of the curve must therefore use the array as it is after the call.
TEST(Interpolation, GivenSValuesEndAtOne) {
  Points p = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  std::vector<double> s = {0, 0.3, 0.8};
  CurvePtr c(knrbCurveCreateFromPointsAndSValues(3, 3, raw(p), s.data()));
  ASSERT_TRUE(c);
  EXPECT_EQ(s[2], 1.0);
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_LT(worstMiss(c.get(), p, s), 1e-12);
}

// Two points give an order 2 line marked rational, unlike the cubic built from three or more.
// Starting the parameters at -1 shows that this short path fills them in too.
TEST(Interpolation, CatmullRomThroughTwoPointsIsALine) {
  Points p = {{1, 2, 3}, {4, 6, 3}};
  std::vector<double> params(2, -1);
  CurvePtr c(knrbCurveCreateFromCatmullRom(2, raw(p), params.data()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rational, 1);
  EXPECT_EQ(params, (std::vector<double>{0, 1}));
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{0, 0, 1, 1}));
}

// Three points make two cubic pieces with 7 control points, and the knot 0.5 where they join
// appears three times.
TEST(Interpolation, CatmullRomOnALineHasItsControlPointsOnTheLine) {
  Points p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  std::vector<double> params(3);
  CurvePtr c(knrbCurveCreateFromCatmullRom(3, raw(p), params.data()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rational, 0);
  EXPECT_EQ(knotsOf(c.get()), (std::vector<double>{0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}));
  const auto control = controlPoints(c.get());
  ASSERT_EQ(control.size(), 7u);
  for (const auto &q : control) {
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[2], 0.0);
  }
  // The start phantom point is (-1, 0, 0): the first handle is P0 + (P1 - S)/6.
  EXPECT_NEAR(control[1][0], (1.0 - -1.0) / 6.0, 1e-15);
  EXPECT_LT(worstMiss(c.get(), p, params), 1e-12);
}

TEST(Interpolation, CatmullRomWithACoincidentFirstPairTakesTheFirstPointAsPhantom) {
  Points p = {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  std::vector<double> params(4);
  CurvePtr c(knrbCurveCreateFromCatmullRom(4, raw(p), params.data()));
  ASSERT_TRUE(c);
  const auto control = controlPoints(c.get());
  // C1 = P0 + (P1 - S)/6 with S = P0 = P1: the first handle sits on the first point.
  for (int k = 0; k < 3; k++) EXPECT_EQ(control[1][k], 0.0);
  // The first chord has length zero, so both points share one parameter. Unlike the general
  // constructor below, a single coinciding pair is not refused.
  EXPECT_EQ(params[0], params[1]);
}

// Each constructor has its own code: 8028 for points, 8029 for given s values, 8006 for
// Catmull-Rom.
TEST(Interpolation, BadInputIsRefusedWithItsError) {
  Points p = wavy(5, 1), same = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  std::vector<double> params(5);
  struct Case {
    const char *what;
    std::function<knrbCurve *()> make;
    int error;
  };
  const Case cases[] = {
      {"order 1", [&] { return knrbCurveCreateFromPoints(1, 5, raw(p), params.data()); }, 8028},
      {"fewer points than the order",
       [&] { return knrbCurveCreateFromPoints(6, 5, raw(p), params.data()); }, 8028},
      {"no parameters", [&] { return knrbCurveCreateFromPoints(3, 5, raw(p), nullptr); }, 8028},
      {"order beyond the basis arrays",
       [&] { return knrbCurveCreateFromPoints(KNRB_MAX_ORDER + 1, 5, raw(p), params.data()); },
       8028},
      {"coincident points",
       [&] { return knrbCurveCreateFromPoints(2, 4, raw(same), params.data()); }, 8028},
      {"s values, order 1",
       [&] { return knrbCurveCreateFromPointsAndSValues(1, 5, raw(p), params.data()); }, 8029},
      {"s values, none", [&] { return knrbCurveCreateFromPointsAndSValues(3, 5, raw(p), nullptr); },
       8029},
      {"Catmull-Rom, one point",
       [&] { return knrbCurveCreateFromCatmullRom(1, raw(p), params.data()); }, 8006},
      {"Catmull-Rom, no points",
       [&] { return knrbCurveCreateFromCatmullRom(3, nullptr, params.data()); }, 8006},
      {"Catmull-Rom, coincident points",
       [&] { return knrbCurveCreateFromCatmullRom(4, raw(same), params.data()); }, 8006},
      {"Catmull-Rom, two coincident points",
       [&] { return knrbCurveCreateFromCatmullRom(2, raw(same), params.data()); }, 8006},
  };
  for (const Case &c : cases) {
    clearError();
    EXPECT_EQ(c.make(), nullptr) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
    // Coinciding points have a total length of 0, and dividing by it would give NaN. The caller's
    // array must stay free of that even when the call fails.
    for (double v : params) EXPECT_FALSE(std::isnan(v)) << c.what;
  }
}

// Two different points are asked for at the same parameter 0.5, which no curve can satisfy. The
// caller gets null with the error still 0, so the result has to be tested and not the error code.
TEST(Interpolation, ASingularSystemGivesNoCurveAndNoMessage) {
  // Equal s values make two equal rows.
  Points p = wavy(4, 2);
  std::vector<double> s = {0, 0.5, 0.5, 1};
  clearError();
  EXPECT_EQ(knrbCurveCreateFromPointsAndSValues(2, 4, raw(p), s.data()), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST(Interpolation, EveryCurvePassesThroughItsPoints) {
  for (int order = 2; order <= 8; order++)
    for (int n : {order, order + 1, 17, 200}) {
      Points p = wavy(n, 100 * order + n);
      std::vector<double> params(n);
      CurvePtr c(knrbCurveCreateFromPoints(order, n, raw(p), params.data()));
      ASSERT_TRUE(c) << order << " " << n;
      EXPECT_LT(worstMiss(c.get(), p, params), 1e-9) << order << " " << n;
      for (int i = 1; i < n; i++) EXPECT_GT(params[i], params[i - 1]);
      // Works on a copy, since the call may change the last value. Feeding back the parameters of
      // the first curve must give the same curve.
      std::vector<double> s(params);
      CurvePtr given(knrbCurveCreateFromPointsAndSValues(order, n, raw(p), s.data()));
      ASSERT_TRUE(given);
      EXPECT_LT(worstMiss(given.get(), p, s), 1e-9);
      EXPECT_LT(maxDeviation(c.get(), given.get(), 0, 1), 1e-12);
    }
  for (int n : {3, 4, 9, 50}) {
    Points p = wavy(n, n);
    std::vector<double> params(n);
    CurvePtr c(knrbCurveCreateFromCatmullRom(n, raw(p), params.data()));
    ASSERT_TRUE(c);
    // The n - 1 cubic pieces share their end points, which makes 3(n - 1) + 1 = 3n - 2 control
    // points, and order 4 adds four for the knots: 25 and 29 for n = 9. The loop starts at 3
    // because two points give a line.
    EXPECT_EQ(c->polygon->count, 3 * n - 2);
    EXPECT_EQ(c->knots->count, 3 * n + 2);
    EXPECT_LT(worstMiss(c.get(), p, params), 1e-12) << n;
  }
}

} // namespace
