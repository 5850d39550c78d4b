// Curve evaluation, the innermost loop of tessellation: a cubic of 1,000
// spans evaluated at 10 million parameters per iteration, non-rational and
// rational, in order along the curve and in scattered order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "knrb.h"

namespace {

constexpr int kSpans = 1000;
constexpr int64_t kPoints = 10'000'000;

knrbCurve *cubic(bool rational) {
  int order = 4, count = kSpans + 3;
  std::vector<double> knots(count + order);
  for (int i = 0; i < count + order; i++) knots[i] = std::clamp(i - 3, 0, kSpans);
  std::vector<double> points(4 * count);
  for (int i = 0; i < count; i++) {
    double w = rational ? 1.0 + 0.25 * std::sin(i) : 1.0;
    points[4 * i + 0] = i * w;
    points[4 * i + 1] = std::sin(0.1 * i) * w;
    points[4 * i + 2] = std::cos(0.07 * i) * w;
    points[4 * i + 3] = w;
  }
  return knrbCurveCreate(order, count + order, knots.data(), count,
                         reinterpret_cast<const double(*)[4]>(points.data()), rational ? 1 : 0, 0);
}

// state.range(0): 1 rational; state.range(1): 1 scattered parameters.
void evaluate(benchmark::State &state) {
  knrbCurve *curve = cubic(state.range(0) != 0);
  bool scattered = state.range(1) != 0;
  double sum = 0.0;
  for (auto _ : state) {
    uint64_t seed = 12345;
    for (int64_t i = 0; i < kPoints; i++) {
      double t;
      if (scattered) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        t = (double)(seed >> 11) * (kSpans / 9007199254740992.0);
      } else {
        t = (double)i * ((double)kSpans / kPoints);
      }
      double p[3];
      knrbCurveGetPoint(curve, t, p);
      sum += p[0] + p[1] + p[2];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["points_per_second"] =
      benchmark::Counter((double)kPoints * state.iterations(), benchmark::Counter::kIsRate);
  knrbCurveFree(curve);
}

} // namespace

BENCHMARK(evaluate)
    ->ArgNames({"rational", "scattered"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
