// The annotation passes over blocks of 500 to 2,000 annotations, the PMI
// sample's kinds (dimensions, notes, datums, geometric tolerances, surface
// finish symbols) repeated with their attributes: the consistency check of
// every annotation, then the stroking of every marked one, each timed on
// its own; annotations per second for each pass (the stroking time should
// grow linearly with the annotations).
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gco_fixtures.h"
#include "rk_annotation.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// A block of n annotations: copies of the sample's annotations in turn.
struct pmi_blocks {
  gco_block sample{};
  std::vector<int> kinds;
  pmi_blocks() {
    gco_fixture_pmi_part(&sample);
    for (int id = 0; id < sample.count; ++id) {
      const gco_data &s = sample.slots[id];
      if (s.status >= 0 && s.header && s.header->type == GCO_DIMENSION2 && s.header->mark == 'm')
        kinds.push_back(id);
    }
  }
  ~pmi_blocks() { free_gco_block(&sample); }
  void fill(gco_block &block, int n) {
    for (int k = 0; k < n; ++k) {
      gco_data &from = sample.slots[kinds[static_cast<size_t>(k) % kinds.size()]];
      auto *body = static_cast<gco_dimension2 *>(from.body);
      const int id = gco_fixture_add(&block, GCO_DIMENSION2, copy_dimension2(&body));
      block.slots[id].attributes = copy_attributes(&from.attributes);
    }
  }
};

void prepare(void) {
  static bool done = false;
  if (done) return;
  done = true;
  rk_repair_install_kernel_calls();
  // The stroke fonts the build wrote.
  setenv("RK_INST", (std::string(KIT_BINARY_DIR) + "/bin").c_str(), 1);
  reset_message_switches();
  error_switch = 0;
  info_switch = 0;
  warning_switch = 0;
  screen_print_switch = 0;
}

void BM_CheckAnnotations(benchmark::State &state) {
  prepare();
  pmi_blocks blocks;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    gco_block block{};
    blocks.fill(block, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(preprocess_dim2_block(&block));
    state.PauseTiming();
    free_gco_block(&block);
    state.ResumeTiming();
  }
  state.counters["annotations_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CheckAnnotations)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_StrokeAnnotations(benchmark::State &state) {
  prepare();
  pmi_blocks blocks;
  const int n = static_cast<int>(state.range(0));
  general_options = rk_general_settings{};
  general_options.stroke_pmi = 1;
  for (auto _ : state) {
    state.PauseTiming();
    gco_block block{};
    blocks.fill(block, n);
    preprocess_dim2_block(&block);
    state.ResumeTiming();
    benchmark::DoNotOptimize(run_stroke_engine(&block));
    state.PauseTiming();
    free_gco_block(&block);
    state.ResumeTiming();
  }
  general_options = rk_general_settings{};
  state.counters["annotations_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StrokeAnnotations)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
