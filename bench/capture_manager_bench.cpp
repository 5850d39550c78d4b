// The capture bookkeeping of a large assembly: 1,000 details holding one
// annotation each, 1,000 annotations and 100 captures each showing every
// tenth annotation, then the derivation of every detail's captures and a
// query of each instance's captures, as the view writer runs them.
#include "rk_annotation.h"
#include "rk_shell.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kDetails = 1000, kAnnotations = 1000, kCaptures = 100;

void fill() {
  for (int d = 0; d < kDetails; ++d) {
    const int ditto = 100000 + d, detail = 10000 + d;
    capture_manager_add_root_ditto(ditto);
    capture_manager_add_ditto_child(ditto, -1);
    capture_manager_add_ditto_detail(ditto, detail);
    capture_manager_add_detail_pmi(detail, d % kAnnotations);
  }
  for (int c = 0; c < kCaptures; ++c)
    for (int a = c % 10; a < kAnnotations; a += 10) capture_manager_add_capture_pmi(50000 + c, a);
}

void BM_BuildAndQuery(benchmark::State &state) {
  info_switch = 0;
  debug_switch = 0;
  for (auto _ : state) {
    fill();
    capture_manager_build();
    long captures = 0;
    for (int d = 0; d < kDetails; ++d) captures += capture_manager_ditto_capture_count(100000 + d);
    benchmark::DoNotOptimize(captures);
    capture_manager_reset();
  }
}
BENCHMARK(BM_BuildAndQuery)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
