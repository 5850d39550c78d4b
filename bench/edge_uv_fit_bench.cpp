// The uv curves of 10,000 circular edges on cylinders, spheres, tori and
// planes: arcs within one period, arcs across the seam and full circles.
// Reports edges per second, the edges that got no curve, and the largest
// distance between the surface at the uv curve and the edge's circle over
// dense samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double kPi = 3.141592653589793;
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
const double kFrame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct edge_case {
  int surface, curve;
  double radius, height;
};

// Circles about the z axis lying on the surface.
void add_edges(gco_block *block, int surface, int n, double (*radius_at)(double), double h0,
               double h1, std::vector<edge_case> &out) {
  for (int i = 0; i < n; ++i) {
    const double h = h0 + (h1 - h0) * (i + 0.5) / n, r = radius_at(h);
    const double start = 0.37 * i, sweep = i % 3 == 0 ? 2 * kPi : 0.5 + 0.4 * (i % 7);
    const double centre[3] = {0, 0, h};
    gco_conic *c = create_conic(200, centre, r, start, start + sweep, kFrame);
    out.push_back({surface, gco_fixture_add(block, 2, c, 'g'), r, h});
  }
}

void BM_EdgeUvFit(benchmark::State &state) {
  model_unit_factor = 1.0;
  gco_block block{};
  gco_fixture_design(&block, "edges");
  std::vector<edge_case> edges;
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 5, O, X, Z), 'g');
  const int sph = gco_fixture_add(&block, 33, create_sphere(3200, 5, O, X, Z), 'g');
  const int tor = gco_fixture_add(&block, 34, create_torus(3300, 8, 2, O, X, Z), 'g');
  const int pla =
      gco_fixture_add(&block, 22, create_plane(0, 0, 0, 1, 0, O, nullptr, nullptr), 'g');
  add_edges(
      &block, cyl, 2500, [](double) { return 5.0; }, -10, 10, edges);
  add_edges(
      &block, sph, 2500, [](double h) { return std::sqrt(25 - h * h); }, -4.5, 4.5, edges);
  add_edges(
      &block, tor, 2500, [](double h) { return 8 + std::sqrt(4 - h * h); }, -1.9, 1.9, edges);
  add_edges(
      &block, pla, 2500, [](double h) { return 1 + std::fabs(h); }, 0, 0, edges);
  long failed = 0;
  double worst = 0;
  for (auto _ : state) {
    failed = 0, worst = 0;
    for (const edge_case &e : edges) {
      double ends[6];
      gco_pcurve *pc = nullptr;
      if (fit_edge_uv_curve_tol(&block, e.surface, e.curve, 1, 1e-3, ends, &pc) != 0) {
        ++failed;
        continue;
      }
      for (int i = 0; i <= 32; ++i) {
        const double t = i / 32.0;
        double uv[3], p[3];
        if (eval_pcurve_points(pc, 1, &t, 1, uv) != 0 ||
            eval_surface_points(block.slots, e.surface, 1, uv, p) != 0) {
          worst = HUGE_VAL;
          break;
        }
        const double d = std::hypot(std::hypot(p[0], p[1]) - e.radius, p[2] - e.height);
        worst = std::fmax(worst, d);
      }
      free_pcurve(&pc);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(edges.size()));
  state.counters["edges"] = static_cast<double>(edges.size());
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["max_deviation"] = worst;
  state.counters["edges_per_s"] = benchmark::Counter(static_cast<double>(edges.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  free_gco_block(&block);
}
BENCHMARK(BM_EdgeUvFit)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
