// The inner loops of tessellation: a cubic curve of 1,000 spans evaluated at
// 10 million parameters, a bicubic surface of 100 x 100 spans evaluated with
// its first derivatives at 10 million (u, v) pairs, both in order and
// scattered, and the closest point of that surface to 100,000 points.
// Where OpenCASCADE is installed, the same curve, surface and parameters run
// through its cached GeomAdaptor_Curve / GeomAdaptor_Surface and its
// Extrema_ExtPS, side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "knrb.h"

#ifdef KIT_BENCH_OCCT
#include <Extrema_ExtPS.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

constexpr int kCurveSpans = 1000;
constexpr int kSurfaceSpans = 100;
constexpr int64_t kPoints = 10'000'000;
// Gives 10,000,000 / 4000 = 2500 rows. kPoints should stay a multiple of it, or the last row is
// cut short.
constexpr int64_t kRow = 4000; // parameters of one surface row in order
constexpr int kQueries = 100'000;

// Parameters shared by the kit and OpenCASCADE: in order along the range, or
// from one fixed pseudo-random sequence.
struct Parameters {
  // When set, the index passed to curve and surface is ignored and each call advances seed, so the
  // values depend on the order of calls. A fresh object repeats the same sequence, which gives
  // each iteration and each library the same parameters.
  bool scattered;
  uint64_t seed = 12345;
  double next(double range) {
    // A linear congruential step that relies on unsigned overflow wrapping at 2^64. The shift
    // keeps the upper 53 bits, as many as a double holds exactly, and dividing by 2^53 scales them
    // to 0 up to, but not including, range.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (double)(seed >> 11) * (range / 9007199254740992.0);
  }
  double curve(int64_t i) {
    // In order, the step is 1000 / 10,000,000 = 0.0001, so 10,000 parameters in a row fall into
    // the same span.
    return scattered ? next(kCurveSpans) : (double)i * ((double)kCurveSpans / kPoints);
  }
  // In order, u stays fixed for a row of 4000 points while v sweeps its range in steps of 0.025;
  // then u moves on by 0.04. Index 4001 gives u = 0.04 and v = 0.025. Scattered, each point takes
  // two draws, u first.
  void surface(int64_t i, double *u, double *v) {
    if (scattered) {
      *u = next(kSurfaceSpans);
      *v = next(kSurfaceSpans);
    } else {
      *u = (double)(i / kRow) * ((double)kSurfaceSpans * kRow / kPoints);
      *v = (double)(i % kRow) * ((double)kSurfaceSpans / kRow);
    }
  }
};

// Stays between 0.75 and 1.25, so a weight is never zero or negative.
double curveWeight(int i, bool rational) { return rational ? 1.0 + 0.25 * std::sin(i) : 1.0; }

void curvePoint(int i, double p[3]) {
  p[0] = i, p[1] = std::sin(0.1 * i), p[2] = std::cos(0.07 * i);
}

double surfaceWeight(int i, int j, bool rational) {
  return rational ? 1.0 + 0.25 * std::sin(i + 2 * j) : 1.0;
}

void surfacePoint(int i, int j, double p[3]) {
  p[0] = i, p[1] = j, p[2] = std::sin(0.3 * i) * std::cos(0.2 * j);
}

// Clamped uniform knots 0 .. spans of a cubic.
std::vector<double> cubicKnots(int spans) {
  // A cubic with spans + 3 control points needs spans + 7 knots. For 2 spans the clamp gives 0 0 0
  // 0 1 2 2 2 2.
  std::vector<double> knots(spans + 7);
  for (int i = 0; i < spans + 7; i++) knots[i] = std::clamp(i - 3, 0, spans);
  return knots;
}

knrbCurve *kitCurve(bool rational) {
  int count = kCurveSpans + 3;
  std::vector<double> knots = cubicKnots(kCurveSpans), points(4 * count);
  for (int i = 0; i < count; i++) {
    double w = curveWeight(i, rational), *q = &points[4 * i];
    curvePoint(i, q);
    // The kit takes homogeneous points, so the coordinates are multiplied by the weight: x = 2
    // with weight 1.25 is stored as 2.5. occtCurve passes plain points and separate weights for
    // the same curve.
    for (int c = 0; c < 3; c++) q[c] *= w;
    q[3] = w;
  }
  return knrbCurveCreate(4, count + 4, knots.data(), count,
                         reinterpret_cast<const double(*)[4]>(points.data()), rational ? 1 : 0, 0);
}

knrbSurface *kitSurface(bool rational) {
  int n = kSurfaceSpans + 3;
  std::vector<double> knots = cubicKnots(kSurfaceSpans), points(4 * n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      // i, the u direction, runs fastest. Both directions share one knot vector, as the net is
      // square.
      double w = surfaceWeight(i, j, rational), *q = &points[4 * (j * n + i)];
      surfacePoint(i, j, q);
      for (int c = 0; c < 3; c++) q[c] *= w;
      q[3] = w;
    }
  return knrbSurfaceCreate(4, n + 4, knots.data(), 4, n + 4, knots.data(), n, n,
                           reinterpret_cast<const double(*)[4]>(points.data()), rational ? 1 : 0,
                           0);
}

// The counter holds the points of all iterations together, and kIsRate divides that by the
// measured time.
void rate(benchmark::State &state, int64_t perIteration, const char *name = "points_per_second") {
  state.counters[name] =
      benchmark::Counter((double)perIteration * state.iterations(), benchmark::Counter::kIsRate);
}

// Query points near the surface: surface points moved off along the normal.
std::vector<double> queryPoints(const knrbSurface *s) {
  // A seed of its own keeps the queries apart from the evaluation parameters, and being fixed it
  // gives closestPoint and occtClosestPoint the same points.
  Parameters p{true, 777};
  std::vector<double> points(3 * kQueries);
  for (int i = 0; i < kQueries; i++) {
    double u = p.next(kSurfaceSpans), v = p.next(kSurfaceSpans), n[3] = {0, 0, 1};
    // Shifts a draw from 0 to 0.2 into -0.1 to 0.1, so points land on both sides of the surface.
    double off = p.next(0.2) - 0.1, *q = &points[3 * i];
    knrbSurfaceGetPoint(s, u, v, q);
    knrbSurfaceGetNormal(s, u, v, n);
    for (int c = 0; c < 3; c++) q[c] += off * n[c];
  }
  return points;
}

// state.range(0): 1 rational; state.range(1): 1 scattered parameters.
void curve(benchmark::State &state) {
  knrbCurve *c = kitCurve(state.range(0) != 0);
  double sum = 0.0;
  for (auto _ : state) {
    // Made anew inside the loop, so each iteration starts again from the same seed.
    Parameters p{state.range(1) != 0};
    for (int64_t i = 0; i < kPoints; i++) {
      double point[3];
      knrbCurveGetPoint(c, p.curve(i), point);
      // The sum feeds DoNotOptimize after the loop; without that use the compiler could drop
      // evaluations whose results nobody reads.
      sum += point[0] + point[1] + point[2];
    }
  }
  benchmark::DoNotOptimize(sum);
  rate(state, kPoints);
  knrbCurveFree(c);
}

// Point and first derivatives.
void surface(benchmark::State &state) {
  knrbSurface *s = kitSurface(state.range(0) != 0);
  double sum = 0.0;
  for (auto _ : state) {
    Parameters p{state.range(1) != 0};
    for (int64_t i = 0; i < kPoints; i++) {
      // The rows form a triangle: for order 1 the first holds two vectors, the point and one
      // derivative, and the second holds the other derivative. A higher order would need longer
      // rows and more of them.
      double u, v, row0[6], row1[3], *rows[2] = {row0, row1};
      p.surface(i, &u, &v);
      knrbSurfaceEvaluateDerivatives(s, u, v, 1, rows);
      sum += row0[0] + row0[4] + row1[2];
    }
  }
  benchmark::DoNotOptimize(sum);
  rate(state, kPoints);
  knrbSurfaceFree(s);
}

void closestPoint(benchmark::State &state) {
  knrbSurface *s = kitSurface(false);
  // Built before the timed loop, so only the searches are measured.
  std::vector<double> points = queryPoints(s);
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kQueries; i++) {
      double uv[2], q[3];
      knrbSurfaceFindPoint(s, 1e-7, nullptr, &points[3 * i], uv, q, nullptr, nullptr);
      sum += uv[0] + uv[1];
    }
  }
  benchmark::DoNotOptimize(sum);
  rate(state, kQueries);
  knrbSurfaceFree(s);
}

#ifdef KIT_BENCH_OCCT

// The caller sizes mults from 1 to spans + 1. End knots count four times and inner ones once, 8 +
// (spans - 1) = spans + 7 in all, the same vector as cubicKnots.
TColStd_Array1OfReal cubicBreaks(int spans, TColStd_Array1OfInteger &mults) {
  TColStd_Array1OfReal knots(1, spans + 1);
  for (int i = 1; i <= spans + 1; i++) {
    knots(i) = i - 1;
    mults(i) = i == 1 || i == spans + 1 ? 4 : 1;
  }
  return knots;
}

Handle(Geom_BSplineCurve) occtCurve(bool rational) {
  int count = kCurveSpans + 3;
  TColgp_Array1OfPnt poles(1, count);
  TColStd_Array1OfReal weights(1, count);
  for (int i = 0; i < count; i++) {
    double p[3];
    curvePoint(i, p);
    poles(i + 1) = gp_Pnt(p[0], p[1], p[2]);
    weights(i + 1) = curveWeight(i, rational);
  }
  TColStd_Array1OfInteger mults(1, kCurveSpans + 1);
  TColStd_Array1OfReal knots = cubicBreaks(kCurveSpans, mults);
  // Weights are handed over only in the rational case, so the plain case measures OpenCASCADE's
  // non-rational evaluation.
  if (rational) return new Geom_BSplineCurve(poles, weights, knots, mults, 3);
  return new Geom_BSplineCurve(poles, knots, mults, 3);
}

Handle(Geom_BSplineSurface) occtSurface(bool rational) {
  int n = kSurfaceSpans + 3;
  TColgp_Array2OfPnt poles(1, n, 1, n);
  TColStd_Array2OfReal weights(1, n, 1, n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double p[3];
      surfacePoint(i, j, p);
      poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
      weights(i + 1, j + 1) = surfaceWeight(i, j, rational);
    }
  TColStd_Array1OfInteger mults(1, kSurfaceSpans + 1);
  TColStd_Array1OfReal knots = cubicBreaks(kSurfaceSpans, mults);
  if (rational) return new Geom_BSplineSurface(poles, weights, knots, knots, mults, mults, 3, 3);
  return new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
}

void occtCurveValue(benchmark::State &state) {
  GeomAdaptor_Curve c(occtCurve(state.range(0) != 0));
  double sum = 0.0;
  for (auto _ : state) {
    Parameters p{state.range(1) != 0};
    for (int64_t i = 0; i < kPoints; i++) {
      gp_Pnt point = c.Value(p.curve(i));
      sum += point.X() + point.Y() + point.Z();
    }
  }
  benchmark::DoNotOptimize(sum);
  rate(state, kPoints);
}

void occtSurfaceD1(benchmark::State &state) {
  GeomAdaptor_Surface s(occtSurface(state.range(0) != 0));
  double sum = 0.0;
  for (auto _ : state) {
    Parameters p{state.range(1) != 0};
    for (int64_t i = 0; i < kPoints; i++) {
      double u, v;
      p.surface(i, &u, &v);
      gp_Pnt point;
      gp_Vec du, dv;
      // Yields the point and both first derivatives, the same work the kit does at order 1; the
      // sum then reads one component of each.
      s.D1(u, v, point, du, dv);
      sum += point.X() + du.Y() + dv.Z();
    }
  }
  benchmark::DoNotOptimize(sum);
  rate(state, kPoints);
}

// Its sample tree and the minimum only: the fastest closest-point setting.
void occtClosestPoint(benchmark::State &state) {
  // Needed only to produce the query points the kit benchmark uses, and freed before timing
  // starts.
  knrbSurface *kit = kitSurface(false);
  std::vector<double> points = queryPoints(kit);
  knrbSurfaceFree(kit);
  GeomAdaptor_Surface s(occtSurface(false));
  // Constructed once outside the loop, so preparing the surface is not timed; Perform then only
  // changes the point.
  Extrema_ExtPS extrema(gp_Pnt(points[0], points[1], points[2]), s, 1e-9, 1e-9, Extrema_ExtFlag_MIN,
                        Extrema_ExtAlgo_Tree);
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kQueries; i++) {
      extrema.Perform(gp_Pnt(points[3 * i], points[3 * i + 1], points[3 * i + 2]));
      // SquareDistance(1) is valid only if the search finished and found an extremum. The sum is
      // of squared distances, not parameters, so it cannot be compared with closestPoint's.
      if (extrema.IsDone() && extrema.NbExt() > 0) sum += extrema.SquareDistance(1);
    }
  }
  benchmark::DoNotOptimize(sum);
  rate(state, kQueries);
}

#endif

} // namespace

// Starts with a member call because it is used after the arrow of a BENCHMARK line. Sharing it
// gives kit and OpenCASCADE the same four combinations and the same fixed three iterations.
#define KIT_EVALUATION_ARGS           \
  ArgNames({"rational", "scattered"}) \
      ->Args({0, 0})                  \
      ->Args({1, 0})                  \
      ->Args({0, 1})                  \
      ->Args({1, 1})                  \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(3)

BENCHMARK(curve)->KIT_EVALUATION_ARGS;
BENCHMARK(surface)->KIT_EVALUATION_ARGS;
BENCHMARK(closestPoint)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef KIT_BENCH_OCCT
BENCHMARK(occtCurveValue)->KIT_EVALUATION_ARGS;
BENCHMARK(occtSurfaceD1)->KIT_EVALUATION_ARGS;
BENCHMARK(occtClosestPoint)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

BENCHMARK_MAIN();
