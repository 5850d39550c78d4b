// Curves built from hostile raw arrays (as a damaged file would give them)
// are refused or survive every operation; the sanitizers watch for overruns.
#include <random>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

// Throws random orders, counts and knot vectors at the constructors and runs the operations on
// whatever they accept. A null result means the input was refused and the trial ends there;
// otherwise an exercise() overload calls the operations and frees what they return. The generator
// is passed by reference through knot picking and exercising, so one extra draw shifts all later
// trials. Fixed seeds make a failing trial repeatable.
double pickKnot(std::mt19937 &random, double previous) {
  // Seven draws in ten step forward by 0 to 3.96. Case 2 gives NaN once in fifty, otherwise a gap
  // of 1e-9. Callers feed each value back as previous, so after a NaN the rest of the vector is
  // NaN too.
  switch (random() % 10) {
    case 0:
      return previous; // repeated knot
    case 1:
      return previous - 0.5; // decrease
    case 2:
      return random() % 50 == 0 ? std::nan("") : previous + 1e-9;
    default:
      return previous + (random() % 100) / 25.0;
  }
}

// Runs every curve operation once; the results themselves are not judged.
void exercise(knrbCurve *c, std::mt19937 &random) {
  double range[2], p[3], d[4][3], k, spread, mean[3];
  knrbCurveGetRange(c, range);
  double lo = range[0], hi = range[1];
  for (int i = 0; i <= 20; i++) {
    // The first sample lies one unit before the range, to cover parameters outside it.
    double t = lo + (hi - lo) * i / 20.0 + (i == 0 ? -1.0 : 0.0);
    knrbCurveGetPoint(c, t, p);
    knrbCurveEvaluateDerivatives(c, t, 3, d);
    knrbCurveGetCurvature(c, t, &k);
  }
  knrbCurveTangentSpread(c, range, 2, &spread, mean);
  knrbCurveMaxCurvature(c, range, 2, &k);
  knrbCurveIsLinear(c, 1e-3);
  knrbCurveIsPoint(c, 1e-3);
  double target[3] = {1, 2, 3}, t;
  knrbCurveFindPoint(c, 1e-6, nullptr, nullptr, target, &t, p);
  int n = 0;
  // Starts as null so that free is harmless if no array is handed out.
  double *breaks = nullptr;
  knrbKnotsBreakpoints(c, &n, &breaks);
  free(breaks);
  // a falls in the first 99 hundredths of the range and b halfway from a to its end: on [0, 4] a
  // draw of 50 gives a = 2 and b = 3.
  double a = lo + (hi - lo) * (random() % 100) / 100.0, b = a + (hi - a) * 0.5;
  knrbCurveFree(knrbCurveExtract(c, a, b));
  // a appears twice to ask for a repeated insertion, in ascending order.
  double x[3] = {a, a, b};
  knrbCurveFree(knrbCurveRefine(c, 3, x));
  knrbCurveFree(knrbCurveElevate(c, c->knots->order + 1 + (int)(random() % 3)));
  knrbCurve *pair[2] = {c, c};
  knrbCurveFree(knrbCurveJoin(2, pair));
  // Reversal works in place, so it gets a copy and leaves c as it was.
  knrbCurve *copy = knrbCurveCopy(c);
  knrbCurveReverse(copy);
  knrbCurveFree(copy);
}

} // namespace

TEST(KnrbRobustness, HostileRawArrays) {
  std::mt19937 random(2024);
  int made = 0;
  for (int trial = 0; trial < 400; trial++) {
    // Orders run from 0 to 7, so the invalid 0 is included; one trial in forty takes 45 to 54
    // instead.
    int order = (int)(random() % 8);
    if (trial % 40 == 0) order = 45 + (int)(random() % 10);
    int points = (int)(random() % 14);
    // The count normally fits points + order. One trial in nine may be off by one either way, and
    // with no points and order 0 that can reach -1, hence the max below.
    int knotCount = points + order + (trial % 9 == 0 ? (int)(random() % 3) - 1 : 0);
    std::vector<double> knots(std::max(knotCount, 0));
    double at = 0.0;
    for (double &v : knots) v = at = pickKnot(random, at);
    std::vector<double> pts(4 * std::max(points, 0));
    // Every fourth number is a weight from 0.25 to 2; the others are coordinates from -10 to 9.9.
    // The weights stay positive, so the damage lies in the knots and counts.
    for (size_t i = 0; i < pts.size(); i++)
      pts[i] = i % 4 == 3 ? 0.25 + (random() % 8) / 4.0 : (double)(random() % 200) / 10.0 - 10.0;
    knrbCurve *c = knrbCurveCreate(order, knotCount, knots.data(), points,
                                   reinterpret_cast<const double(*)[4]>(pts.data()),
                                   (uint8_t)(random() % 2), 0);
    if (!c) continue;
    made++;
    exercise(c, random);
    knrbCurveFree(c);
  }
  // Guards against a run in which nearly everything is refused and exercise() hardly happens.
  EXPECT_GT(made, 20);
}

TEST(KnrbRobustness, HostileDegreeNumberMultiplicity) {
  std::mt19937 random(99);
  for (int trial = 0; trial < 300; trial++) {
    int degree = (int)(random() % 7) - 1, count = (int)(random() % 12);
    if (trial % 50 == 0) degree = 60;
    int type = (int)(random() % 7) - 1;
    int values = (int)(random() % 6);
    std::vector<int> mults(values);
    // Sized for both uses: as distinct values with multiplicities, or as a full knot list of count
    // + degree + 1.
    std::vector<double> v(std::max(values, count + degree + 1));
    double at = 0;
    // Mostly 0 to 4; one in twenty is lowered by 3 and may be negative.
    for (int &m : mults) m = (int)(random() % 5) - (random() % 20 == 0 ? 3 : 0);
    for (double &x : v) x = at = pickKnot(random, at);
    std::vector<double> pts(4 * count, 1.0);
    // Odd trials pass distinct values with their multiplicities; even ones pass null
    // multiplicities and the whole list. All points coincide, since each number is 1.
    knrbCurve *c = knrbCurveCreateFromDNM(
        -1, degree, count, reinterpret_cast<const double(*)[4]>(pts.data()), type,
        trial % 2 ? values : (int)v.size(), trial % 2 ? mults.data() : nullptr, v.data());
    if (!c) continue;
    exercise(c, random);
    knrbCurveFree(c);
  }
}

namespace {

// Runs every surface operation once; the results themselves are not judged.
void exercise(knrbSurface *s, std::mt19937 &random) {
  double u[2], v[2];
  knrbSurfaceGetRange(s, u, v);
  for (int i = 0; i <= 6; i++) {
    double a = u[0] + (u[1] - u[0]) * i / 6.0 - (i == 0), b = v[0] + (v[1] - v[0]) * i / 6.0;
    // Nine numbers per row hold three vectors, enough for both derivative layouts written here.
    double p[3], r0[9], r1[9], r2[9], *rows[3] = {r0, r1, r2}, n[3], t[3], l1, l2;
    knrbSurfaceGetPoint(s, a, b, p);
    knrbSurfaceEvaluateDerivatives(s, a, b, 2, rows);
    knrbSurfaceEvaluateDerivativesFull(s, a, b, 1, rows);
    knrbSurfaceGetNormal(s, a, b, n);
    knrbSurfaceGetUTangent(s, a, b, t);
    knrbSurfaceGetSecondDerivativeLengths(s, a, b, &l1, &l2);
  }
  double target[3] = {1, 2, 3}, uv[2], q[3], uv2[2], q2[3];
  knrbSurfaceFindPoint(s, 1e-6, nullptr, target, uv, q, uv2, q2);
  int nu, nv;
  double *us, *vs;
  knrbSurfaceGridParameters(s, 0.1, &nu, &us, &nv, &vs);
  free(us);
  free(vs);
  double a = u[0] + (u[1] - u[0]) * (random() % 100) / 100.0, b = a + (u[1] - a) * 0.5;
  knrbSurfaceFree(knrbSurfaceExtract(s, a, b, v[0], v[1]));
  double x[2] = {a, b};
  // The same U values are also inserted in V, where they may lie outside the range.
  knrbSurfaceFree(knrbSurfaceRefine(s, 2, x, 2, x));
  knrbSurfaceFree(knrbSurfaceCopy(s));
}

} // namespace

TEST(KnrbRobustness, HostileSurfaceArrays) {
  std::mt19937 random(4711);
  int made = 0;
  for (int trial = 0; trial < 1500; trial++) {
    int orders[2], counts[2], knotCounts[2];
    std::vector<double> knots[2];
    for (int d = 0; d < 2; d++) {
      orders[d] = (int)(random() % 6);
      // Trials 0, 60 and so on get a high U order, trials 1, 61 and so on a high V order. The
      // point count is raised by the order, so too few points is not what refuses them.
      if (trial % 60 == d) orders[d] = 48 + (int)(random() % 6);
      counts[d] = (int)(random() % 8) + (orders[d] > 40 ? orders[d] : 0);
      knotCounts[d] = counts[d] + orders[d] + (trial % 11 == 0 ? (int)(random() % 3) - 1 : 0);
      knots[d].resize(std::max(knotCounts[d], 0));
      double at = 0.0;
      for (double &k : knots[d]) k = at = pickKnot(random, at);
    }
    std::vector<double> pts(4 * std::max(counts[0] * counts[1], 0));
    for (size_t i = 0; i < pts.size(); i++)
      pts[i] = i % 4 == 3 ? 0.25 + (random() % 8) / 4.0 : (double)(random() % 200) / 10.0 - 10.0;
    knrbSurface *s = knrbSurfaceCreate(orders[0], knotCounts[0], knots[0].data(), orders[1],
                                       knotCounts[1], knots[1].data(), counts[0], counts[1],
                                       reinterpret_cast<const double(*)[4]>(pts.data()),
                                       (uint8_t)(random() % 2), 0);
    if (!s) continue;
    made++;
    exercise(s, random);
    knrbSurfaceFree(s);
  }
  EXPECT_GT(made, 50);
}
