// The uv curves of 12,000 edges: circles on cylinders, cones, spheres, tori and
// planes (arcs within one period, arcs across the seam and full circles),
// and the boundary curves of bicubic B-spline patches. Reports edges per
// second, the edges that got no curve, and the largest distance between the
// surface at the uv curve and the edge over dense samples.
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
  double radius, height; // a circle's; radius 0 for a patch boundary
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

// Bicubic patches over 0..1 x 0..1 with bumps of their own, and their four
// boundary curves as pcurve edges (each exactly a row or column of the net).
void add_patch_edges(gco_block *block, int n, std::vector<edge_case> &out) {
  const double knots[6] = {0, 0, 0, 1, 1, 1}, ext[2] = {0, 1};
  for (int k = 0; k < n; ++k) {
    std::vector<double> net;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        net.insert(net.end(), {10.0 * (k % 25) + c, 10.0 * (k / 25) + r,
                               0.5 * std::sin(0.7 * k + c + 0.6 * r), 1});
    const int s = gco_fixture_add(
        block, 7,
        create_psurface(802, 3, 3, 4, 4, net.data(), 0, knots, knots, O, 0, 0, 0, 0, 0, 0, 0), 'g');
    const int rows[4][4] = {{0, 1, 2, 3}, {12, 13, 14, 15}, {0, 4, 8, 12}, {3, 7, 11, 15}};
    for (const auto &row : rows) {
      std::vector<double> cp;
      for (int i : row) cp.insert(cp.end(), net.begin() + 4 * i, net.begin() + 4 * i + 4);
      gco_pcurve *pc = create_pcurve(702, 3, 4, cp.data(), knots, O, 0, ext, 0, 0, 0, 0, 0);
      out.push_back({s, gco_fixture_add(block, 6, pc, 'g'), 0, 0});
    }
  }
}

// The distance of a surface point from the edge.
double edge_distance(gco_block *block, const edge_case &e, const double *p) {
  if (e.radius > 0) return std::hypot(std::hypot(p[0], p[1]) - e.radius, p[2] - e.height);
  double foot[3], param, d;
  if (project_point_to_curve_tol(block->slots, e.curve, p, 1e-7, foot, &param, &d) != 0)
    return HUGE_VAL;
  return d;
}

void BM_EdgeUvFit(benchmark::State &state) {
  rk_repair_install_kernel_calls();
  model_unit_factor = 1.0;
  gco_block block{};
  gco_fixture_design(&block, "edges");
  std::vector<edge_case> edges;
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 5, O, X, Z), 'g');
  const int sph = gco_fixture_add(&block, 33, create_sphere(3200, 5, O, X, Z), 'g');
  const int tor = gco_fixture_add(&block, 34, create_torus(3300, 8, 2, O, X, Z), 'g');
  const int con = gco_fixture_add(&block, 32, create_cone(3100, 5, 0.3, O, X, Z), 'g');
  const int pla =
      gco_fixture_add(&block, 22, create_plane(0, 0, 0, 1, 0, O, nullptr, nullptr), 'g');
  add_edges(
      &block, cyl, 2000, [](double) { return 5.0; }, -10, 10, edges);
  add_edges(
      &block, sph, 2000, [](double h) { return std::sqrt(25 - h * h); }, -4.5, 4.5, edges);
  add_edges(
      &block, tor, 2000, [](double h) { return 8 + std::sqrt(4 - h * h); }, -1.9, 1.9, edges);
  add_edges(
      &block, con, 2000, [](double h) { return 5 + h * std::tan(0.3); }, -10, 10, edges);
  add_edges(
      &block, pla, 2000, [](double h) { return 1 + std::fabs(h); }, 0, 0, edges);
  add_patch_edges(&block, 500, edges);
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
        worst = std::fmax(worst, edge_distance(&block, e, p));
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
