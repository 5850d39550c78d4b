// The kit's two planar triangulations on convex, star, comb, spiral and holed
// polygons of 100 to 100,000 vertices: the kernel's ear clipping of faceted
// solid polygons (holes bridged) and the mesh library's kotPolygonTriangulate
// (the holed shape as a keyhole loop) and kotPolygon2ClipEars (bare points).
// The kernel's also on a faceted solid of many small polygons, as most real
// ones are. Each run counts the triangles and checks that their areas add up
// to the polygon's; the counters report both.
// bench/triangulate_earcut.js times earcut on the same shapes under node.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kot.h"
#include "rk_geometry.h"
#include "triangulate_shapes.h"

namespace {

using namespace tri_bench;

const char *const kinds[] = {"convex",    "star",      "comb",    "spiral", "holed",
                             "snowflake", "collinear", "hilbert", "holes",  "random"};
constexpr int kKinds = sizeof kinds / sizeof *kinds;

// Every loop of the shape, the outer one first.
std::vector<loop> loops_of(const shape &s) {
  std::vector<loop> all = {s.outer};
  if (!s.hole.empty()) all.push_back(s.hole);
  all.insert(all.end(), s.holes.begin(), s.holes.end());
  return all;
}

gco_fsol *solid_of(const shape &s) {
  auto *f = static_cast<gco_fsol *>(calloc(1, sizeof(gco_fsol)));
  const std::vector<loop> all = loops_of(s);
  int total = 0;
  for (const loop &l : all) total += static_cast<int>(l.size() / 2);
  f->type = 28;
  f->nverts = total;
  f->verts = static_cast<double *>(calloc(3 * total, sizeof(double)));
  f->npolys = 1;
  f->polys = static_cast<gco_fsol_poly *>(calloc(1, sizeof(gco_fsol_poly)));
  f->polys[0].normal[2] = 1;
  f->polys[0].nloops = static_cast<int>(all.size());
  f->polys[0].loops = static_cast<int *>(malloc((total + all.size()) * sizeof(int)));
  int *packed = f->polys[0].loops, v = 0;
  for (const loop &l : all) {
    *packed++ = static_cast<int>(l.size() / 2);
    for (size_t i = 0; i < l.size() / 2; ++i, ++v) {
      f->verts[3 * v] = l[2 * i], f->verts[3 * v + 1] = l[2 * i + 1];
      *packed++ = v;
    }
  }
  return f;
}

void free_solid(gco_fsol *f) {
  free_fsol_poly_list(f->polys, f->npolys);
  free(f->verts);
  free(f);
}

// Times triangulate_fsol_polygons on a fresh solid of make() a run, after
// one call untimed, as the earcut script warms earcut up; the counters: the
// triangles and the error of their areas (area_of, one triangle's of the
// three vertices) against want.
template <typename Make, typename Area>
void time_kernel(benchmark::State &state, Make make, Area area_of, double want) {
  double triangles = 0, error = 0;
  {
    gco_fsol *f = make();
    triangulate_fsol_polygons(f);
    free_solid(f);
  }
  for (auto _ : state) {
    state.PauseTiming();
    gco_fsol *f = make();
    state.ResumeTiming();
    const int rc = triangulate_fsol_polygons(f);
    state.PauseTiming();
    double sum = 0;
    for (int i = 0; rc == 0 && i < f->npolys; ++i) {
      const int *t = f->polys[i].loops;
      sum += area_of(f->verts + 3 * t[1], f->verts + 3 * t[2], f->verts + 3 * t[3]);
    }
    triangles = rc == 0 ? f->npolys : -1;
    error = std::fabs(sum - want) / want;
    free_solid(f);
    state.ResumeTiming();
  }
  state.counters["triangles"] = triangles;
  state.counters["area_error"] = error;
}

void BM_KernelTriangulate(benchmark::State &state) {
  const std::string kind = kinds[state.range(0)];
  const shape s = make_shape(kind, static_cast<int>(state.range(1)));
  double want = 0;
  for (const loop &l : loops_of(s)) want += area(l);
  time_kernel(
      state, [&s] { return solid_of(s); },
      [](const double *a, const double *b, const double *c) {
        return ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
      },
      want);
  state.SetLabel(kind);
}

// A faceted solid as CAD systems write them: many small polygons of 3 to 12
// vertices on planes turned every way, every third of six vertices and more
// star-like, one in ten of those with a square hole. Its triangles' areas
// in space add up to the polygons' own.
struct small_solid {
  std::vector<double> verts;           // x, y, z per vertex
  std::vector<std::vector<int>> loops; // per polygon: the packed loops
  std::vector<std::array<double, 3>> normals;
  double area = 0;
};

small_solid make_small_solid(int polygons) {
  small_solid s;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int q = 0; q < polygons; ++q) {
    const int m = 3 + q % 10;
    const double r = 2 + u(rng), turn = M_PI * u(rng), tilt = 0.5 * M_PI * u(rng);
    // The plane's frame: e1, e2 and the normal e1 x e2.
    const double e1[3] = {std::cos(turn), std::sin(turn), 0};
    const double e2[3] = {-std::sin(turn) * std::cos(tilt), std::cos(turn) * std::cos(tilt),
                          std::sin(tilt)};
    const double at[3] = {100 * u(rng), 100 * u(rng), 100 * u(rng)};
    s.normals.push_back({e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]});
    std::vector<loop> plane(1);
    for (int t = 0; t < m; ++t) {
      const double a = 2 * M_PI * t / m + 0.2 * u(rng) / m;
      const double rr = m >= 6 && q % 3 == 0 && t % 2 ? 0.6 * r : r;
      put(plane[0], rr * std::cos(a), rr * std::sin(a));
    }
    if (m >= 6 && q % 10 == 5) {
      plane.emplace_back();
      for (double c : {-0.1, 0.1})
        for (double d : {-0.1, 0.1}) put(plane[1], c * r, c > 0 ? -d * r : d * r);
    }
    std::vector<int> packed;
    for (const loop &l : plane) {
      s.area += area(l);
      packed.push_back(static_cast<int>(l.size() / 2));
      for (size_t i = 0; i < l.size() / 2; ++i) {
        packed.push_back(static_cast<int>(s.verts.size() / 3));
        for (int axis = 0; axis < 3; ++axis)
          s.verts.push_back(at[axis] + l[2 * i] * e1[axis] + l[2 * i + 1] * e2[axis]);
      }
    }
    s.loops.push_back(packed);
  }
  return s;
}

gco_fsol *solid_of(const small_solid &s) {
  auto *f = static_cast<gco_fsol *>(calloc(1, sizeof(gco_fsol)));
  f->type = 28;
  f->nverts = static_cast<int>(s.verts.size() / 3);
  f->verts = static_cast<double *>(malloc(s.verts.size() * sizeof(double)));
  std::copy(s.verts.begin(), s.verts.end(), f->verts);
  f->npolys = static_cast<int>(s.loops.size());
  f->polys = static_cast<gco_fsol_poly *>(calloc(s.loops.size(), sizeof(gco_fsol_poly)));
  for (size_t q = 0; q < s.loops.size(); ++q) {
    gco_fsol_poly &poly = f->polys[q];
    std::copy(s.normals[q].begin(), s.normals[q].end(), poly.normal);
    poly.nloops = s.loops[q][0] + 1 < static_cast<int>(s.loops[q].size()) ? 2 : 1;
    poly.loops = static_cast<int *>(malloc(s.loops[q].size() * sizeof(int)));
    std::copy(s.loops[q].begin(), s.loops[q].end(), poly.loops);
  }
  return f;
}

void BM_KernelSmallPolygons(benchmark::State &state) {
  const small_solid s = make_small_solid(static_cast<int>(state.range(0)));
  time_kernel(
      state, [&s] { return solid_of(s); },
      [](const double *a, const double *b, const double *c) {
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        return std::hypot(ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                          ab[0] * ac[1] - ab[1] * ac[0]) /
               2;
      },
      s.area);
}

// The mesh library's triangulation of one loop. With make set, the triangles
// enter the mesh (and are counted and measured); without it the call runs in
// its check-only mode, so that the time is the triangulation's alone:
// entering a triangle links it with every triangle already on its corners,
// and every triangulation of the comb puts thousands of triangles on the two
// corners of its bar. Both are given the loop normal, so that they face the
// same ears against it and fail the same loops.
void kotTriangulate(benchmark::State &state, bool make) {
  const std::string kind = kinds[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  if (kind == "holes") { // one loop only: no keyholes of the grid's holes
    state.SkipWithError("holes: the mesh library takes one loop");
    return;
  }
  const loop l = kind == "holed" ? keyhole(n) : make_shape(kind, n).outer;
  const int count = static_cast<int>(l.size() / 2);
  const double want = area(l);
  double triangles = 0, error = 0, result = 0;
  const double normal[3] = {0, 0, 1};
  std::vector<kotVertex *> v(count);
  kotObject *object = nullptr;
  auto setUp = [&]() {
    kotGroup *group = kotGroupCreate();
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(group, lods);
    object = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
    for (int i = 0; i < count; ++i) {
      const float at[3] = {static_cast<float>(l[2 * i]), static_cast<float>(l[2 * i + 1]), 0};
      v[i] = kotGroupAddVertex(group, 0, at, nullptr, nullptr, nullptr);
    }
    return group;
  };
  auto call = [&](kotGroup *group, kotTriangle **made) {
    return kotPolygonTriangulate(group, make ? 0 : 0x1, object, count, v.data(),
                                 reinterpret_cast<const double(*)[2]>(l.data()), normal, made);
  };
  { // run once untimed first, as the earcut script warms earcut up
    kotGroup *group = setUp();
    kotTriangle *made = nullptr;
    call(group, &made);
    kotGroupDelete(group);
  }
  for (auto _ : state) {
    state.PauseTiming();
    kotGroup *group = setUp();
    kotTriangle *made = nullptr;
    state.ResumeTiming();
    const int rc = call(group, &made);
    state.PauseTiming();
    result = rc;
    if (!make) {
      kotGroupDelete(group);
      state.ResumeTiming();
      continue;
    }
    double sum = 0;
    int made_count = 0;
    for (kotTriangle *t = made; t; t = t->ordered, ++made_count) {
      const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                  *c = t->vertices[2]->coord->position;
      sum += ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
    }
    triangles = rc == 0 ? made_count : -1;
    error = std::fabs(sum - want) / want;
    kotGroupDelete(group);
    state.ResumeTiming();
  }
  state.SetLabel(kind);
  if (!make) {
    state.counters["result"] = result;
    return;
  }
  state.counters["triangles"] = triangles;
  state.counters["area_error"] = error;
}

// The mesh library's ear clipping of bare 2-D points (kotPolygon2ClipEars,
// which the faceted solids' call also uses for what its own tests leave): no
// mesh to set up, so it runs at a million vertices too. Counts and measures
// the triangles as the others do.
void BM_KotPolygon2ClipEars(benchmark::State &state) {
  const std::string kind = kinds[state.range(0)];
  if (kind == "holes") {
    state.SkipWithError("holes: the mesh library takes one loop");
    return;
  }
  const loop l = kind == "holed" ? keyhole(static_cast<int>(state.range(1)))
                                 : make_shape(kind, static_cast<int>(state.range(1))).outer;
  const int count = static_cast<int>(l.size() / 2);
  const auto *points = reinterpret_cast<const double(*)[2]>(l.data());
  std::vector<int> corners(3 * static_cast<size_t>(count - 2));
  auto *triangles = reinterpret_cast<int(*)[3]>(corners.data());
  kotPolygon2ClipEars(count, points, triangles); // untimed first, as earcut is warmed up
  int made = 0;
  for (auto _ : state) made = kotPolygon2ClipEars(count, points, triangles);
  double sum = 0;
  for (int t = 0; t < made; ++t) {
    const double *a = &l[2 * corners[3 * t]], *b = &l[2 * corners[3 * t + 1]],
                 *c = &l[2 * corners[3 * t + 2]];
    sum += ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
  }
  state.SetLabel(kind);
  state.counters["triangles"] = made > 0 ? made : -1;
  state.counters["area_error"] = std::fabs(sum - area(l)) / area(l);
}

// The sizes of a run: KIT_TRI_SIZES lists them (default 1,000 to 1,000,000).
std::vector<int> run_sizes() {
  std::vector<int> n;
  const char *list = std::getenv("KIT_TRI_SIZES");
  for (const char *p = list ? list : "1000,10000,100000,1000000"; *p;) {
    n.push_back(std::atoi(p));
    while (*p && *p != ',') ++p;
    if (*p) ++p;
  }
  return n;
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int k = 0; k < kKinds; ++k)
    for (int n : run_sizes()) b->Args({k, n});
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}

// Writes every shape of the run for earcut's C++ build (triangulate_compare.py),
// or those of the families in a comma list: per shape one line "kind n" and
// then one line per loop of x y pairs.
int dump_shapes(const char *path, const std::string &only) {
  FILE *out = std::fopen(path, "w");
  if (!out) return 1;
  for (int k = 0; k < kKinds; ++k)
    for (int n : run_sizes()) {
      if (!only.empty() &&
          ("," + only + ",").find("," + std::string(kinds[k]) + ",") == std::string::npos)
        continue;
      const std::vector<loop> all = loops_of(make_shape(kinds[k], n));
      std::fprintf(out, "shape %s %d %zu\n", kinds[k], n, all.size());
      for (const loop &l : all) {
        for (double v : l) std::fprintf(out, "%.17g ", v);
        std::fprintf(out, "\n");
      }
    }
  return std::fclose(out) == 0 ? 0 : 1;
}

void BM_KotPolygonTriangulate(benchmark::State &state) { kotTriangulate(state, true); }
void BM_KotPolygonTriangulateOnly(benchmark::State &state) { kotTriangulate(state, false); }

BENCHMARK(BM_KernelTriangulate)->Apply(sizes);
BENCHMARK(BM_KernelSmallPolygons)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_KotPolygonTriangulate)->Apply(sizes);
BENCHMARK(BM_KotPolygonTriangulateOnly)->Apply(sizes);
BENCHMARK(BM_KotPolygon2ClipEars)->Apply(sizes);

} // namespace

int main(int argc, char **argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--dump-shapes")
    return dump_shapes(argv[2], argc == 4 ? argv[3] : "");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
