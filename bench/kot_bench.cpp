// Shared coordinates at the scale of a large tessellated model: the corners of
// every triangle of many tessellated tori added as vertices with normals, the
// way a tessellator hands them over (row by row, each grid point once for each
// of the six triangles around it). Reports vertices added per second, bytes
// of mesh records per added vertex and the depth of the octree; the look-up
// benchmark repeats every vertex of a finished group, so its time per vertex
// is the cost of one look-up at that size.
#include "kot.h"
#include "kpg.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int U = 200, V = 100; // grid of one torus: 20,000 points, 40,000 triangles

struct Grid {
  std::vector<float> points, normals; // three floats per grid point
};

Grid torus() {
  Grid g;
  const double R = 3, r = 1, pi = 3.141592653589793;
  for (int j = 0; j < V; j++)
    for (int i = 0; i < U; i++) {
      double a = 2 * pi * i / U, b = 2 * pi * j / V;
      double n[3] = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
      double p[3] = {(R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a),
                     r * std::sin(b)};
      for (int k = 0; k < 3; k++) {
        g.points.push_back(static_cast<float>(p[k]));
        g.normals.push_back(static_cast<float>(n[k]));
      }
    }
  return g;
}

// Adds `count` vertices: triangle corners of tori placed on a lattice.
void addModel(kotGroup *group, const Grid &g, int64_t count) {
  int64_t added = 0;
  for (int part = 0; added < count; part++) {
    const float offset[3] = {10.0f * (part % 10), 10.0f * (part / 10 % 10), 10.0f * (part / 100)};
    for (int j = 0; j < V && added < count; j++)
      for (int i = 0; i < U && added < count; i++) {
        int i1 = (i + 1) % U, j1 = (j + 1) % V;
        const int corners[6] = {j * U + i,  j * U + i1,  j1 * U + i,
                                j * U + i1, j1 * U + i1, j1 * U + i};
        for (int c : corners) {
          float p[3];
          for (int k = 0; k < 3; k++) p[k] = g.points[3 * c + k] + offset[k];
          benchmark::DoNotOptimize(
              kotGroupAddVertex(group, KOT_FORMAT_NORMAL, p, &g.normals[3 * c], nullptr, nullptr));
        }
        added += 6;
      }
  }
}

size_t heapInUse() { return mallinfo2().uordblks; }

// Mean depth of the leaves that hold the coordinates: the length of an
// average look-up's descent.
double meanDepth(kotGroup *group) {
  double sum = 0;
  std::vector<std::pair<kotOctreeCell *, int>> stack{{group->root, 0}};
  while (!stack.empty()) {
    auto [cell, depth] = stack.back();
    stack.pop_back();
    if (cell->count >= 0)
      sum += static_cast<double>(cell->count) * depth;
    else
      for (kotOctreeCell *child : cell->children) stack.push_back({child, depth + 1});
  }
  return group->coordinates ? sum / group->coordinates : 0;
}

// Counters of the last group; called after the timing loop.
void report(benchmark::State &state, kotGroup *group, int64_t count, size_t bytes) {
  state.counters["vertices_per_second"] = benchmark::Counter(
      static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes_per_vertex"] = static_cast<double>(bytes) / static_cast<double>(count);
  state.counters["stored_vertices"] = group->vertices;
  state.counters["coordinates"] = group->coordinates;
  state.counters["octree_depth"] = kotOctreeDepth(group->root);
  state.counters["mean_depth"] = meanDepth(group);
}

// Times add(group) into a fresh group per iteration and reports the last one.
template <typename Add>
void timeAdding(benchmark::State &state, int64_t count, Add add) {
  kotGroup *group = nullptr;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kotGroupDelete(group);
    kpgPurge();
    size_t before = heapInUse();
    group = kotGroupCreate();
    state.ResumeTiming();
    add(group);
    bytes = heapInUse() - before;
  }
  report(state, group, count, bytes);
  kotGroupDelete(group);
}

// Vertices added into a fresh group.
void BM_AddVertices(benchmark::State &state) {
  kotLibraryInit();
  const int64_t count = state.range(0);
  Grid g = torus();
  timeAdding(state, count, [&](kotGroup *group) { addModel(group, g, count); });
}
BENCHMARK(BM_AddVertices)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Vertices of a flat part, z constant, in the order a producer hands them
// over: the corners of a regular polygon round its rim (a big planar face's
// outline), and a square sheet's grid row by row. Each point is added once.
void addFlat(kotGroup *group, int kind, int64_t count) {
  const double pi = 3.141592653589793;
  const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(count)));
  for (int64_t i = 0; i < count; i++) {
    float p[3] = {0, 0, 5};
    if (kind == 0) {
      double a = 2 * pi * static_cast<double>(i) / static_cast<double>(count);
      p[0] = static_cast<float>(100 * std::cos(a)), p[1] = static_cast<float>(100 * std::sin(a));
    } else {
      p[0] = static_cast<float>(i % side) * 0.01f, p[1] = static_cast<float>(i / side) * 0.01f;
    }
    benchmark::DoNotOptimize(kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr));
  }
}

void BM_AddFlatVertices(benchmark::State &state) {
  kotLibraryInit();
  const int kind = static_cast<int>(state.range(0));
  const int64_t count = state.range(1);
  state.SetLabel(kind == 0 ? "rim" : "sheet");
  timeAdding(state, count, [&](kotGroup *group) { addFlat(group, kind, count); });
}
BENCHMARK(BM_AddFlatVertices)
    ->ArgsProduct({{0, 1}, {10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Distinct points in the orders producers hand them over: round a circle
// (a loop's points), along a straight 3-D line, a cloud sorted by x (a sweep),
// a square grid row by row, and a cloud in random order as the yardstick.
// Each point is added once; a good index takes about the same time per point
// in every order.
std::vector<std::array<float, 3>> orderedPoints(int kind, int64_t count) {
  const double pi = 3.141592653589793;
  const int64_t side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::mt19937 random(11);
  std::uniform_real_distribution<float> pick(0, 100);
  std::vector<std::array<float, 3>> points(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; i++) {
    double t = static_cast<double>(i) / static_cast<double>(count);
    auto &p = points[static_cast<size_t>(i)];
    if (kind == 0)
      p = {static_cast<float>(100 * std::cos(2 * pi * t)),
           static_cast<float>(100 * std::sin(2 * pi * t)), 5};
    else if (kind == 1)
      p = {static_cast<float>(100 * t), static_cast<float>(50 * t), static_cast<float>(-25 * t)};
    else if (kind == 3)
      p = {static_cast<float>(i % side) * 0.01f, static_cast<float>(i / side) * 0.01f, 0};
    else
      p = {pick(random), pick(random), pick(random)};
  }
  if (kind == 2)
    std::sort(points.begin(), points.end(),
              [](const auto &a, const auto &b) { return a[0] < b[0]; });
  return points;
}

// The points of the benchmark's order, labelled.
std::vector<std::array<float, 3>> orderedInput(benchmark::State &state) {
  kotLibraryInit();
  const int kind = static_cast<int>(state.range(0));
  static const char *const names[] = {"circle", "line", "sorted by x", "grid rows", "random"};
  state.SetLabel(names[kind]);
  return orderedPoints(kind, state.range(1));
}

void addAll(kotGroup *group, const std::vector<std::array<float, 3>> &points) {
  for (const auto &p : points)
    benchmark::DoNotOptimize(kotGroupAddVertex(group, 0, p.data(), nullptr, nullptr, nullptr));
}

void BM_AddOrderedVertices(benchmark::State &state) {
  std::vector<std::array<float, 3>> points = orderedInput(state);
  timeAdding(state, state.range(1), [&](kotGroup *group) { addAll(group, points); });
}
BENCHMARK(BM_AddOrderedVertices)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100000, 1000000}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Every point of an ordered input added again once all are in, in the same
// order: a look-up each, through the parts of the tree the input left behind
// (their first visit splits them). The time of the second pass only.
void BM_LookUpOrderedVertices(benchmark::State &state) {
  std::vector<std::array<float, 3>> points = orderedInput(state);
  kotGroup *group = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    kotGroupDelete(group);
    kpgPurge();
    group = kotGroupCreate();
    addAll(group, points);
    state.ResumeTiming();
    addAll(group, points);
  }
  report(state, group, state.range(1), 0);
  kotGroupDelete(group);
}
BENCHMARK(BM_LookUpOrderedVertices)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100000, 1000000}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Triangles of a flat n x n grid entered into a mesh whose vertices are
// there already: the time of linking each triangle with its neighbours. Row
// by row, as a tessellator hands them over, or in a shuffled order, where
// the triangles around a point were made at scattered times (as in a
// triangulation or a pass that rebuilds triangles).
void BM_AddTriangles(benchmark::State &state) {
  kotLibraryInit();
  const bool shuffled = state.range(0) != 0;
  const int n = static_cast<int>(state.range(1));
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j + 1 < n; j++)
    for (int i = 0; i + 1 < n; i++) {
      int a = j * n + i;
      triangles.push_back({a, a + 1, a + n + 1});
      triangles.push_back({a, a + n + 1, a + n});
    }
  if (shuffled) std::shuffle(triangles.begin(), triangles.end(), std::mt19937(7));
  for (auto _ : state) {
    state.PauseTiming();
    kotGroup *group = kotGroupCreate();
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(group, lods);
    kotObject *object = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
    std::vector<kotVertex *> v(static_cast<size_t>(n) * n);
    for (int k = 0; k < n * n; k++) {
      const float p[3] = {static_cast<float>(k % n), static_cast<float>(k / n), 0};
      v[k] = kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
    }
    state.ResumeTiming();
    for (const auto &t : triangles)
      benchmark::DoNotOptimize(kotObjectAddTriangle(group, object, v[t[0]], v[t[1]], v[t[2]]));
    state.PauseTiming();
    kotGroupDelete(group);
    state.ResumeTiming();
  }
  state.SetLabel(shuffled ? "shuffled" : "rows");
  state.counters["triangles_per_second"] = benchmark::Counter(
      static_cast<double>(triangles.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddTriangles)
    ->ArgsProduct({{0, 1}, {71, 224, 708}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Every vertex of a finished group added again: nothing new, one look-up each.
void BM_LookUpVertices(benchmark::State &state) {
  kotLibraryInit();
  const int64_t count = state.range(0);
  Grid g = torus();
  kpgPurge();
  size_t before = heapInUse();
  kotGroup *group = kotGroupCreate();
  addModel(group, g, count);
  size_t bytes = heapInUse() - before;
  for (auto _ : state) addModel(group, g, count);
  report(state, group, count, bytes);
  kotGroupDelete(group);
}
BENCHMARK(BM_LookUpVertices)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
