// Bounding-volume hulls of turned shapes: rings of cocircular points, where
// rounding to floats leaves many points a hair off convex and qhull merges.
// The double cone of 100,000 triangles (a ring of 50,000 points and two
// apexes) took 89 s while qhull ran its own checks at every step.
#include "kot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// kind 0: a double cone over one ring; 1: a cylinder's two rims (side band
// and flat caps); 2: a sphere of 7 latitude rings and two poles.
void addShape(kotGroup *group, kotObject *object, int kind, int n) {
  const double pi = 3.141592653589793;
  auto at = [&](double x, double y, double z) {
    const float p[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    return kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
  };
  std::vector<std::vector<kotVertex *>> rows;
  auto row = [&](double radius, double height) {
    rows.emplace_back();
    for (int i = 0; i < n; i++)
      rows.back().push_back(
          at(radius * std::cos(2 * pi * i / n), radius * std::sin(2 * pi * i / n), height));
  };
  if (kind == 0) row(1, 0);
  if (kind == 1) row(1, 2), row(1, 0);
  if (kind == 2)
    for (int j = 1; j < 8; j++) row(std::sin(pi * j / 8), std::cos(pi * j / 8));
  for (size_t j = 0; j + 1 < rows.size(); j++)
    for (int i = 0; i < n; i++) {
      int k = (i + 1) % n;
      kotObjectAddTriangle(group, object, rows[j][i], rows[j + 1][i], rows[j + 1][k]);
      kotObjectAddTriangle(group, object, rows[j][i], rows[j + 1][k], rows[j][k]);
    }
  const std::vector<kotVertex *> &top = rows.front(), &bottom = rows.back();
  kotVertex *up = kind == 1 ? top[0] : at(0, 0, kind == 0 ? 1.5 : 1);
  kotVertex *down = kind == 1 ? bottom[0] : at(0, 0, kind == 0 ? -1.5 : -1);
  for (int i = 0; i < n; i++) {
    int k = (i + 1) % n;
    if (up != top[i] && up != top[k]) kotObjectAddTriangle(group, object, up, top[i], top[k]);
    if (down != bottom[i] && down != bottom[k])
      kotObjectAddTriangle(group, object, down, bottom[k], bottom[i]);
  }
}

// An object of plain vertices in the group's one LOD.
kotObject *plainObject(kotGroup *group) {
  kotLodGroup *lods = kotLodGroupCreate();
  kotGroupAddLodGroup(group, lods);
  return kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
}

// The hull of one object, its mesh built afresh (untimed) for each iteration.
void BM_BoundingVolume(benchmark::State &state) {
  kotLibraryInit();
  const int kind = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  int64_t before = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kotGroup *group = kotGroupCreate();
    kotObject *object = plainObject(group);
    addShape(group, object, kind, n);
    before = object->triangleCount;
    state.ResumeTiming();
    kotOctreeBoundingVolume(group, 0);
    state.PauseTiming();
    after = object->triangleCount;
    kotGroupDelete(group);
    state.ResumeTiming();
  }
  const char *names[] = {"double cone", "cylinder rims", "sphere rings"};
  state.SetLabel(names[kind]);
  state.counters["triangles"] = static_cast<double>(before);
  state.counters["hull_triangles"] = static_cast<double>(after);
}
// Shape kind and points around: the double cone of 100,000 triangles last.
void shapes(benchmark::internal::Benchmark *b) {
  const int rows[][2] = {{1, 1000}, {1, 2000}, {2, 1000}, {2, 4000}, {0, 5000}, {0, 50000}};
  for (const auto &r : rows) b->Args({r[0], r[1]});
}
BENCHMARK(BM_BoundingVolume)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
