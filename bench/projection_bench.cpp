// Closest points on curves and surfaces: the kernel's projections
// (project_point_to_pcurve, project_point_to_surface) beside OpenCASCADE's
// GeomAPI projections of the same entities at the same tolerance (1e-6), on
// rational and non-rational cubic curves, bicubic patches, a rational sphere
// and the surfaces generated from curves (revolved, extruded, ruled), each
// with 1,000 points near the entity (up to 0.5 off it) and 1,000 far from
// it (20 units off). OpenCASCADE's projector is set up once per entity and
// then run point by point, its fastest use. Counters: microseconds per
// point, and where OpenCASCADE is built in, the points where the kernel's
// distance exceeds OpenCASCADE's by more than 1e-6 ("worse") and those where
// it is shorter by as much ("better").
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "projection_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"

#ifdef KIT_BENCH_OCCT
#include "occt_geometry.h"
#endif

namespace {

constexpr double kTolerance = 1e-6;
constexpr int kPoints = 1000;

// One entity of the table: a pcurve (type 6) or a surface, in a slot of its
// own.
struct entity {
  std::string name;
  int type;
  void *body;
  entity_header header{};
  gco_data slot{};
  std::vector<double> near, far; // points, three doubles each
};

double distance(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Points of the entity at random parameters, moved off it: near by up to
// 0.5 along a random direction, far by 20.
void make_points(entity &e) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1), side(-1, 1), lift(0, 0.5);
  gco_param_box box{0, 0, 1, 1};
  double lo = 0, hi = 1;
  if (e.type == 6)
    get_pcurve_extents(static_cast<gco_pcurve *>(e.body), &lo, &hi);
  else
    get_surface_param_box(&e.slot, 0, &box);
  for (int i = 0; i < 2 * kPoints; ++i) {
    double q[3];
    if (e.type == 6) {
      const double t = lo + unit(random) * (hi - lo);
      eval_pcurve_points(static_cast<gco_pcurve *>(e.body), 1, &t, 0, q);
    } else {
      const double uv[2] = {box.umin + unit(random) * (box.umax - box.umin),
                            box.vmin + unit(random) * (box.vmax - box.vmin)};
      eval_surface_points(&e.slot, 0, 1, uv, q);
    }
    double d[3] = {side(random), side(random), side(random)};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-12;
    const double off = i < kPoints ? lift(random) : 20.0;
    std::vector<double> &out = i < kPoints ? e.near : e.far;
    for (int c = 0; c < 3; ++c) out.push_back(q[c] + off * d[c] / n);
  }
}

std::vector<std::unique_ptr<entity>> &table() {
  static std::vector<std::unique_ptr<entity>> all = [] {
    rk_repair_install_kernel_calls();
    std::vector<std::unique_ptr<entity>> out;
    auto add = [&out](const std::string &name, int type, void *body) {
      auto e = std::make_unique<entity>();
      e->name = name;
      e->type = type;
      e->body = body;
      e->header.type = static_cast<unsigned char>(type);
      e->slot = gco_data{0, -1, &e->header, nullptr, nullptr, body};
      make_points(*e);
      out.push_back(std::move(e));
    };
    add("cubic", 6, projection_cubic(false));
    add("rational cubic", 6, projection_cubic(true));
    add("rational circle", 6, projection_circle());
    for (projection_surface &s : projection_surfaces()) add(s.name, s.type, s.body);
    return out;
  }();
  return all;
}

// The kernel's distance from p, or -1 when it found none.
double kernel_distance(entity &e, const double *p) {
  double foot[9], t, d, uv[2] = {0, 0};
  if (e.type == 6)
    return project_point_to_pcurve(static_cast<gco_pcurve *>(e.body), p, kTolerance, foot, &t,
                                   &d) == 0
               ? d
               : -1;
  return project_point_to_surface(p, &e.slot, 0, kTolerance, 0, 1, foot, uv) == 0
             ? distance(foot, p)
             : -1;
}

#ifdef KIT_BENCH_OCCT
// OpenCASCADE's projector of one entity, set up once.
struct occt_projector {
  GeomAPI_ProjectPointOnCurve curve;
  GeomAPI_ProjectPointOnSurf surface;
  bool is_curve = false;
  explicit occt_projector(entity &e) {
    if (e.type == 6) {
      is_curve = true;
      auto *pc = static_cast<gco_pcurve *>(e.body);
      double lo, hi;
      get_pcurve_extents(pc, &lo, &hi);
      curve.Init(occt_geometry::curve(pc), lo, hi);
    } else {
      const occt_geometry::bounded_surface b = occt_geometry::bounded(e.type, e.body);
      surface.Init(b.surface, b.umin, b.umax, b.vmin, b.vmax, kTolerance);
    }
  }
  double distance(const double *p) {
    const gp_Pnt q(p[0], p[1], p[2]);
    if (is_curve) {
      curve.Perform(q);
      return curve.NbPoints() > 0 ? curve.LowerDistance() : -1;
    }
    surface.Perform(q);
    return surface.NbPoints() > 0 ? surface.LowerDistance() : -1;
  }
};

// OpenCASCADE's distances, once per entity and point set.
const std::vector<double> &occt_distances(entity &e, bool far) {
  static std::vector<std::vector<double>> memo(2 * table().size());
  size_t index = 0;
  while (table()[index].get() != &e) ++index;
  std::vector<double> &d = memo[2 * index + (far ? 1 : 0)];
  if (d.empty()) {
    occt_projector projector(e);
    const std::vector<double> &points = far ? e.far : e.near;
    for (int i = 0; i < kPoints; ++i) d.push_back(projector.distance(&points[3 * i]));
  }
  return d;
}
#endif

// Microseconds per point: the rate of millionths of points, inverted.
void per_point(benchmark::State &state) {
  state.counters["us/point"] = benchmark::Counter(
      kPoints * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void kernel(benchmark::State &state) {
  entity &e = *table()[state.range(0)];
  const std::vector<double> &points = state.range(1) ? e.far : e.near;
  std::vector<double> got(kPoints);
  for (auto _ : state)
    for (int i = 0; i < kPoints; ++i) got[i] = kernel_distance(e, &points[3 * i]);
  int failed = 0;
  for (double d : got) failed += d < 0;
  state.counters["failed"] = failed;
#ifdef KIT_BENCH_OCCT
  const std::vector<double> &ref = occt_distances(e, state.range(1) != 0);
  int worse = 0, better = 0;
  for (int i = 0; i < kPoints; ++i) {
    if (got[i] < 0 || ref[i] < 0) continue;
    worse += got[i] > ref[i] + 1e-6;
    better += got[i] < ref[i] - 1e-6;
  }
  state.counters["worse"] = worse;
  state.counters["better"] = better;
#endif
  state.SetLabel(e.name + (state.range(1) ? ", far" : ", near"));
  per_point(state);
}

#ifdef KIT_BENCH_OCCT
void occt(benchmark::State &state) {
  entity &e = *table()[state.range(0)];
  const std::vector<double> &points = state.range(1) ? e.far : e.near;
  occt_projector projector(e);
  double sum = 0;
  for (auto _ : state)
    for (int i = 0; i < kPoints; ++i) sum += projector.distance(&points[3 * i]);
  benchmark::DoNotOptimize(sum);
  state.SetLabel(e.name + (state.range(1) ? ", far" : ", near"));
  per_point(state);
}
#endif

void cases(benchmark::internal::Benchmark *b) {
  b->ArgNames({"entity", "far"});
  for (int i = 0; i < static_cast<int>(table().size()); ++i)
    for (int far : {0, 1}) b->Args({i, far});
  b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(kernel)->Apply(cases);
#ifdef KIT_BENCH_OCCT
BENCHMARK(occt)->Apply(cases);
#endif

BENCHMARK_MAIN();
