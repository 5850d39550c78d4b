// Global interpolation through 1,000, 10,000 and 100,000 points (cubic, chord
// length): one banded system, so the points per second should stay flat as the
// count grows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "knrb.h"

namespace {

void interpolate(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> points(3 * static_cast<size_t>(n)), params(n);
  for (int i = 0; i < n; i++) {
    const double t = 0.01 * i;
    points[3 * i] = t;
    points[3 * i + 1] = std::sin(t) * 10;
    points[3 * i + 2] = std::cos(3 * t);
  }
  for (auto _ : state) {
    knrbCurve *curve = knrbCurveCreateFromPoints(
        4, n, reinterpret_cast<const double(*)[3]>(points.data()), params.data());
    benchmark::DoNotOptimize(curve);
    knrbCurveFree(curve);
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(interpolate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
