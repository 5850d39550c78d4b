// The face width analysis (crossings and narrow places between every pair
// of a face's edge uses) on faces of 10, 100 and 1,000 edge uses: a round
// polygon, where most pairs lie far apart, and a comb whose neighbouring
// teeth stand 0.04 apart, where every tooth wall has a narrow place. Reports
// the time per face and its growth with the number of uses (the pairs are
// n^2 / 2; pairs whose curve boxes lie farther apart than the tolerance are
// passed over, so a round face grows far slower), and the places found.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gco_fixtures.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

std::vector<gco_fixture_point> round_polygon(int n) {
  std::vector<gco_fixture_point> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    pts.push_back({50 * std::cos(a), 50 * std::sin(a), 0});
  }
  return pts;
}

// Teeth 1 wide and 5 high, 0.04 apart, on a base; four uses a tooth.
std::vector<gco_fixture_point> comb(int n) {
  const int teeth = n / 4;
  std::vector<gco_fixture_point> pts;
  double x = 0;
  for (int t = 0; t < teeth; ++t) {
    pts.push_back({x, 5, 0});
    pts.push_back({x + 1, 5, 0});
    pts.push_back({x + 1, 0, 0});
    x += 1.04;
    pts.push_back({x, 0, 0});
  }
  // Close under the teeth: the last point joins the first through the base.
  pts.back() = {x - 0.04, -1, 0};
  pts.push_back({0, -1, 0});
  return pts;
}

void run(benchmark::State &state, std::vector<gco_fixture_point> (*shape)(int)) {
  model_unit_factor = 1.0;
  gco_block block{};
  const int face = gco_fixture_polygon_sheet(&block, shape(static_cast<int>(state.range(0))));
  const int uses = gco_face_entry_count(static_cast<gco_face *>(block.slots[face].body));
  for (auto _ : state) analyse_face_widths(&block, face, 0.05);
  int places = 0, row = -1;
  while (find_next_attribute(block.slots, face, 5035, &row) == 0) ++places;
  row = -1;
  while (find_next_attribute(block.slots, face, 5030, &row) == 0) ++places;
  state.SetComplexityN(uses);
  state.counters["uses"] = uses;
  state.counters["places"] = places;
  free_gco_block(&block);
}

void BM_FaceWidthsRound(benchmark::State &state) { run(state, round_polygon); }
void BM_FaceWidthsComb(benchmark::State &state) { run(state, comb); }

BENCHMARK(BM_FaceWidthsRound)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceWidthsComb)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
