// The mesh preparation passes on a tessellated model of about a million
// triangles: a sphere of three faces tessellated one face at a time, so its
// seams need welding as a shape's do. One run times each pass in the order
// of the shape preparation and reports triangles per second per pass. Then,
// at the triangle count our decimation reaches at the chord height, it runs
// meshoptimizer's simplifier (native where Debian's libmeshoptimizer-dev is
// installed, else the npm package, a WebAssembly build run under node; set
// KIT_MESHOPT_DIR to the folder it was installed into) and compares the largest distance of an
// original point from each result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kgl.h"
#include "kgl_fixtures.h"
#include "kot.h"
#include "kpg.h"
#ifdef KIT_MESHOPT_NATIVE
#include <meshoptimizer.h>
#endif

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double CHORD = 1.87e-5; // about a million triangles on a sphere of radius 2
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

struct Mesh {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
};

Mesh exportMesh(kotGroup *group) {
  Mesh m;
  std::unordered_map<kotCoord *, uint32_t> index;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, KOT_RANGE_ALL); t;
       t = kotTriangleGetNext(KOT_RANGE_ALL, t))
    for (kotVertex *v : t->vertices) {
      auto [it, added] = index.emplace(v->coord, static_cast<uint32_t>(index.size()));
      if (added)
        for (float p : v->coord->position) m.positions.push_back(p);
      m.indices.push_back(it->second);
    }
  return m;
}

// The largest distance of a point from a triangle mesh, through a grid of
// cells as large as the mesh's triangles.
class Distance {
 public:
  explicit Distance(const Mesh &m) : m_(m) {
    double extent = 0;
    size_t n = m.indices.size() / 3;
    for (size_t t = 0; t < n; t++) extent += boxOf(t).second;
    cell_ = n ? std::max(extent / n, 1e-9) : 1;
    for (size_t t = 0; t < n; t++) {
      auto [lo, hi] = cellsOf(t);
      for (long x = lo[0]; x <= hi[0]; x++)
        for (long y = lo[1]; y <= hi[1]; y++)
          for (long z = lo[2]; z <= hi[2]; z++) cells_[key(x, y, z)].push_back(t);
    }
  }
  // The cells in rings round the point's own: a triangle not met in the
  // rings up to r lies beyond r cells plus the point's distance to the side
  // of its own cell, so the search stops once the best is nearer than that.
  double to(const float *p) const {
    long c[3];
    double side = cell_;
    for (int i = 0; i < 3; i++) {
      double at = p[i] / cell_;
      c[i] = static_cast<long>(std::floor(at));
      side = std::min({side, (at - c[i]) * cell_, (c[i] + 1 - at) * cell_});
    }
    double best = 1e300;
    for (long ring = 0; ring <= 8 && (ring == 0 || best > (ring - 1) * cell_ + side); ring++)
      for (long x = c[0] - ring; x <= c[0] + ring; x++)
        for (long y = c[1] - ring; y <= c[1] + ring; y++)
          for (long z = c[2] - ring; z <= c[2] + ring; z++) {
            if (std::max({std::labs(x - c[0]), std::labs(y - c[1]), std::labs(z - c[2])}) != ring)
              continue; // met in an inner ring
            auto it = cells_.find(key(x, y, z));
            if (it == cells_.end()) continue;
            for (size_t t : it->second) best = std::min(best, triangle(p, t));
          }
    return best;
  }

 private:
  using Cells = std::pair<std::array<long, 3>, std::array<long, 3>>;
  const float *point(size_t t, int k) const { return &m_.positions[3 * m_.indices[3 * t + k]]; }
  std::pair<int, double> boxOf(size_t t) const {
    double extent = 0;
    for (int i = 0; i < 3; i++) {
      double lo = std::min({point(t, 0)[i], point(t, 1)[i], point(t, 2)[i]});
      double hi = std::max({point(t, 0)[i], point(t, 1)[i], point(t, 2)[i]});
      extent = std::max(extent, hi - lo);
    }
    return {0, extent};
  }
  Cells cellsOf(size_t t) const {
    Cells c;
    for (int i = 0; i < 3; i++) {
      double lo = std::min({point(t, 0)[i], point(t, 1)[i], point(t, 2)[i]});
      double hi = std::max({point(t, 0)[i], point(t, 1)[i], point(t, 2)[i]});
      c.first[i] = static_cast<long>(std::floor(lo / cell_));
      c.second[i] = static_cast<long>(std::floor(hi / cell_));
    }
    return c;
  }
  static uint64_t key(long x, long y, long z) {
    return (uint64_t(x & 0x1FFFFF) << 42) | (uint64_t(y & 0x1FFFFF) << 21) | uint64_t(z & 0x1FFFFF);
  }
  double triangle(const float *p, size_t t) const {
    double a[3], b[3], c[3], q[3];
    for (int i = 0; i < 3; i++)
      a[i] = point(t, 0)[i], b[i] = point(t, 1)[i], c[i] = point(t, 2)[i], q[i] = p[i];
    auto sub = [](const double *u, const double *v, double *w) {
      for (int i = 0; i < 3; i++) w[i] = u[i] - v[i];
    };
    auto dot = [](const double *u, const double *v) {
      return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    double ab[3], ac[3], ap[3];
    sub(b, a, ab), sub(c, a, ac), sub(q, a, ap);
    double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                   ab[0] * ac[1] - ab[1] * ac[0]};
    double nn = dot(n, n);
    if (nn > 0) {
      double x[3] = {ap[1] * ac[2] - ap[2] * ac[1], ap[2] * ac[0] - ap[0] * ac[2],
                     ap[0] * ac[1] - ap[1] * ac[0]};
      double y[3] = {ab[1] * ap[2] - ab[2] * ap[1], ab[2] * ap[0] - ab[0] * ap[2],
                     ab[0] * ap[1] - ab[1] * ap[0]};
      double u = dot(x, n) / nn, v = dot(y, n) / nn;
      if (u >= 0 && v >= 0 && u + v <= 1) return std::fabs(dot(ap, n)) / std::sqrt(nn);
    }
    auto segment = [&](const double *s, const double *e) {
      double se[3], sp[3];
      sub(e, s, se), sub(q, s, sp);
      double l = dot(se, se), f = l > 0 ? std::clamp(dot(sp, se) / l, 0.0, 1.0) : 0, d = 0;
      for (int i = 0; i < 3; i++) d += (sp[i] - f * se[i]) * (sp[i] - f * se[i]);
      return std::sqrt(d);
    };
    return std::min({segment(a, b), segment(b, c), segment(c, a)});
  }
  const Mesh &m_;
  double cell_;
  std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

double worstDistance(const Mesh &original, const Mesh &result) {
  Distance d(result);
  double worst = 0;
  for (size_t i = 0; i < original.positions.size(); i += 3)
    worst = std::max(worst, d.to(&original.positions[i]));
  return worst;
}

#ifndef KIT_MESHOPT_NATIVE
const char *SCRIPT = R"(import { MeshoptSimplifier } from 'meshoptimizer';
import { readFileSync, writeFileSync } from 'fs';
const [input, output, target] = process.argv.slice(2);
const data = readFileSync(input);
const counts = new Uint32Array(data.buffer, data.byteOffset, 2);
const positions = new Float32Array(data.buffer.slice(data.byteOffset + 8, data.byteOffset + 8 + counts[0] * 12));
const start = 8 + counts[0] * 12;
const indices = new Uint32Array(data.buffer.slice(data.byteOffset + start, data.byteOffset + start + counts[1] * 4));
await MeshoptSimplifier.ready;
const t0 = performance.now();
const [result] = MeshoptSimplifier.simplify(indices, positions, 3, Number(target), 1.0);
const seconds = (performance.now() - t0) / 1000;
writeFileSync(output, Buffer.concat([Buffer.from(new Float64Array([seconds]).buffer), Buffer.from(result.buffer, result.byteOffset, result.byteLength)]));
)";
#endif

// meshoptimizer's result at the target index count, with its time; false
// when node or the package is not there.
#ifdef KIT_MESHOPT_NATIVE
// meshoptimizer's simplifier, native (Debian's libmeshoptimizer-dev), to the
// same index count with no error limit, timed alone.
bool meshopt(const Mesh &m, size_t targetIndices, Mesh &result, double &seconds) {
  result.positions = m.positions;
  result.indices.resize(m.indices.size());
  auto t0 = std::chrono::steady_clock::now();
  size_t n = meshopt_simplify(result.indices.data(), m.indices.data(), m.indices.size(),
                              m.positions.data(), m.positions.size() / 3, 3 * sizeof(float),
                              targetIndices, 1.0f, 0, nullptr);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.indices.resize(n);
  return true;
}
#else
bool meshopt(const Mesh &m, size_t targetIndices, Mesh &result, double &seconds) {
  const char *dir = std::getenv("KIT_MESHOPT_DIR");
  std::string folder = dir ? dir : KIT_MESHOPT_DIR;
  std::string script = folder + "/simplify.mjs", in = folder + "/mesh.bin",
              out = folder + "/result.bin";
  std::ofstream(script) << SCRIPT;
  {
    std::ofstream f(in, std::ios::binary);
    uint32_t counts[2] = {static_cast<uint32_t>(m.positions.size() / 3),
                          static_cast<uint32_t>(m.indices.size())};
    f.write(reinterpret_cast<const char *>(counts), sizeof counts);
    f.write(reinterpret_cast<const char *>(m.positions.data()), m.positions.size() * 4);
    f.write(reinterpret_cast<const char *>(m.indices.data()), m.indices.size() * 4);
  }
  std::string command =
      "node '" + script + "' '" + in + "' '" + out + "' " + std::to_string(targetIndices);
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream f(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 8) return false;
  std::memcpy(&seconds, bytes.data(), 8);
  result.positions = m.positions;
  result.indices.resize((bytes.size() - 8) / 4);
  std::memcpy(result.indices.data(), bytes.data() + 8, result.indices.size() * 4);
  return true;
}
#endif

// CPU seconds of the process: the machine the benchmarks run on is shared,
// and wall times swing with its load.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Model {
  kotGroup *meshGroup = nullptr;
  std::vector<kglFace *> faces;
  Model() {
    kglSetMaxChordHeight(CHORD);
    kglSetMaxEdgeAngle(0.5);
    kglSetTolerance(CHORD / 10);
    meshGroup = kotGroupCreate();
    for (auto [v0, v1] : {std::pair{0.6, PI / 2}, {-0.6, 0.6}, {-PI / 2, -0.6}}) {
      kglFace *face = kglfix::makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                                       {kglfix::rectLoop(0, v0, 2 * PI, v1)});
      faces.push_back(face);
      kglFaceTessellate(meshGroup, face, 1);
    }
  }
  ~Model() {
    for (kglFace *face : faces) kglFaceDestroy(face);
    kotGroupDelete(meshGroup);
  }
  kotGroup *group() { return meshGroup; }
};

void BM_Passes(benchmark::State &state) {
  kpgProgramSetName("passes_bench");
  kglInit();
  const float chord = static_cast<float>(CHORD);
  struct Pass {
    const char *name;
    std::function<void(kotGroup *)> run;
  } passes[] = {
      {"dup", [](kotGroup *g) { kotOctreeRemoveDuplicateTriangles(g, KOT_RANGE_ALL); }},
      {"thin",
       [&](kotGroup *g) {
         kotSetSmallTriangleParams(chord * 0.1f, 10);
         kotGroupRemoveThinTriangles(g, KOT_RANGE_ALL);
       }},
      {"small", [](kotGroup *g) { kotGroupRemoveSmallTriangles(g, KOT_RANGE_ALL); }},
      {"edgeWeld",
       [&](kotGroup *g) {
         kotSetEdgeWeldTolerance(chord * 0.5f);
         kotGroupEdgeWeldTriangles(g, KOT_RANGE_ALL);
       }},
      {"weld",
       [&](kotGroup *g) {
         kotSetWeldParams(chord, -1, 0.9659f, 0.7071f);
         kotGroupWeldTriangles(g, KOT_RANGE_ALL);
       }},
      {"flip",
       [](kotGroup *g) {
         kotSetting.flipMode = 4;
         kotGroupLogicFlipTriangles(g, KOT_RANGE_ALL);
       }},
      {"normalise", [](kotGroup *g) { kotGroupNormalise(g, KOT_RANGE_ALL); }},
      {"normalWeld",
       [](kotGroup *g) {
         kotSetNormalWeldAngle(0.99985f);
         kotGroupNormalWeldTriangles(g, KOT_RANGE_ALL);
       }},
      {"removeNormals", [](kotGroup *g) { kotGroupRemoveTriangleNormals(g, KOT_RANGE_ALL); }},
  };
  for (auto _ : state) {
    double start = cpuSeconds();
    Model model;
    state.counters["tessellate_s"] = cpuSeconds() - start;
    kotGroup *g = model.group();
    state.counters["triangles"] = kotGroupCountTriangles(g, KOT_RANGE_ALL);
    for (const Pass &p : passes) {
      double n = kotGroupCountTriangles(g, KOT_RANGE_ALL);
      double t0 = cpuSeconds();
      p.run(g);
      double s = cpuSeconds() - t0;
      state.counters[std::string(p.name) + "_tri/s"] = n / s;
    }
    Mesh before = exportMesh(g);
    size_t n = before.indices.size() / 3;
    kotSetDecimateParams(0, 0, chord, chord, 0.9962f);
    double t0 = cpuSeconds();
    kotGroupDecimateTriangles(g, KOT_RANGE_ALL);
    double s = cpuSeconds() - t0;
    state.counters["decimate_tri/s"] = n / s;
    Mesh ours = exportMesh(g);
    // Our result's points keep their places: measure against the original's.
    Mesh oursOnOriginal = before;
    {
      std::map<std::array<float, 3>, uint32_t> at;
      for (uint32_t i = 0; i < before.positions.size() / 3; i++)
        at[{before.positions[3 * i], before.positions[3 * i + 1], before.positions[3 * i + 2]}] = i;
      oursOnOriginal.indices.clear();
      for (uint32_t i : ours.indices)
        oursOnOriginal.indices.push_back(
            at[{ours.positions[3 * i], ours.positions[3 * i + 1], ours.positions[3 * i + 2]}]);
    }
    state.counters["decimated"] = static_cast<double>(ours.indices.size() / 3);
    double measure = cpuSeconds();
    state.counters["decimate_error"] = worstDistance(before, oursOnOriginal);
    measure = cpuSeconds() - measure;
    Mesh theirs;
    double seconds = 0;
    if (meshopt(before, ours.indices.size(), theirs, seconds)) {
      state.counters["meshopt_triangles"] = static_cast<double>(theirs.indices.size() / 3);
      double alone = cpuSeconds();
      state.counters["meshopt_error"] = worstDistance(before, theirs);
      measure += cpuSeconds() - alone;
      state.counters["meshopt_tri/s"] = n / seconds;
    }
    state.counters["measure_s"] = measure; // the errors, not the kit's work
    t0 = cpuSeconds();
    kotSetEdgeReduceTolerance(chord * 4);
    n = kotGroupCountTriangles(g, KOT_RANGE_ALL);
    kotGroupEdgeReduceTriangles(g, KOT_RANGE_ALL);
    s = cpuSeconds() - t0;
    state.counters["edgeReduce_tri/s"] = n / s;
  }
}

BENCHMARK(BM_Passes)->Iterations(1)->Unit(benchmark::kSecond);

// A UV sphere of radius 1 as one object: rings x 2 rings segments, its
// points shared, outward; with normals set, its vertices carry the sphere's
// normals (the object then has the normal format).
kotGroup *uvSphere(int rings, bool normals = false) {
  kotGroup *g = kotGroupCreate();
  kotLodGroup *lods = kotLodGroupCreate();
  kotGroupAddLodGroup(g, lods);
  kotObject *o = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr,
                                 normals ? KOT_FORMAT_NORMAL : 0);
  const int segments = 2 * rings;
  std::vector<kotVertex *> v((rings + 1) * segments);
  for (int i = 0; i <= rings; i++)
    for (int j = 0; j < segments; j++) {
      const double theta = PI * i / rings, phi = 2 * PI * j / segments;
      const float p[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                          static_cast<float>(std::sin(theta) * std::sin(phi)),
                          static_cast<float>(std::cos(theta))};
      // The poles: one vertex each.
      v[i * segments + j] = (i == 0 || i == rings) && j > 0
                                ? v[i * segments]
                                : kotGroupAddVertex(g, normals ? KOT_FORMAT_NORMAL : 0, p,
                                                    normals ? p : nullptr, nullptr, nullptr);
    }
  auto at = [&](int i, int j) { return v[i * segments + j % segments]; };
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      if (i != 0) kotObjectAddTriangle(g, o, at(i, j), at(i + 1, j), at(i, j + 1));
      if (i != rings - 1) kotObjectAddTriangle(g, o, at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return g;
}

// Decimates g at the tolerance with the timing paused on entry and exit,
// the call alone timed, and reports the triangles before and after and the
// largest distance of an original point from the result; g is deleted.
void timedDecimation(benchmark::State &state, kotGroup *g, float tolerance, Mesh &before,
                     Mesh &ours) {
  before = exportMesh(g);
  state.ResumeTiming();
  kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
  kotGroupDecimateTriangles(g, KOT_RANGE_ALL);
  state.PauseTiming();
  ours = exportMesh(g);
  state.counters["triangles"] = static_cast<double>(before.indices.size() / 3);
  state.counters["decimated"] = static_cast<double>(ours.indices.size() / 3);
  state.counters["decimate_error"] = worstDistance(before, ours);
  kotGroupDelete(g);
}

// Decimation at a strong reduction: a UV sphere of range(0) rings decimated
// to a tolerance of range(1) millionths of its radius (a tenth or less of
// the triangles stay), beside meshoptimizer's simplifier at the same
// triangle count and again at its own error target set to the same
// tolerance (the last row, at a millionth, finds nothing to remove: what
// the pass costs before it removes anything). Times are the calls' alone;
// errors are the largest distance of an original point from each result.
void BM_DecimateStrong(benchmark::State &state) {
  kpgProgramSetName("passes_bench");
  const float tolerance = static_cast<float>(state.range(1) * 1e-6);
  for (auto _ : state) {
    state.PauseTiming();
    Mesh before, ours;
    timedDecimation(state, uvSphere(static_cast<int>(state.range(0))), tolerance, before, ours);
#ifdef KIT_MESHOPT_NATIVE
    Mesh theirs;
    double seconds = 0;
    meshopt(before, ours.indices.size(), theirs, seconds);
    state.counters["meshopt_s"] = seconds;
    state.counters["meshopt_triangles"] = static_cast<double>(theirs.indices.size() / 3);
    state.counters["meshopt_error"] = worstDistance(before, theirs);
    // At its own error target: meshoptimizer's error is relative to the
    // mesh's extent.
    const float scale = meshopt_simplifyScale(before.positions.data(), before.positions.size() / 3,
                                              3 * sizeof(float));
    theirs.indices.resize(before.indices.size());
    auto t0 = std::chrono::steady_clock::now();
    theirs.indices.resize(meshopt_simplify(theirs.indices.data(), before.indices.data(),
                                           before.indices.size(), before.positions.data(),
                                           before.positions.size() / 3, 3 * sizeof(float), 0,
                                           tolerance / scale, 0, nullptr));
    state.counters["meshopt_at_tol_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["meshopt_at_tol_triangles"] = static_cast<double>(theirs.indices.size() / 3);
    state.counters["meshopt_at_tol_error"] = worstDistance(before, theirs);
#endif
    state.ResumeTiming();
  }
}

BENCHMARK(BM_DecimateStrong)
    ->Args({100, 1000})
    ->Args({200, 1000})
    ->Args({400, 1000})
    ->Args({400, 200})
    ->Args({400, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A wavy sheet of tiles x tiles patches, each of 8 x 8 cells with its own
// points and a gap to the next, as a face's mesh has before any welding:
// about a third of the points lie on a border, so most of the fans a
// removal meets along them are open.
kotGroup *tiledSheet(int tiles) {
  kotGroup *g = kotGroupCreate();
  kotLodGroup *lods = kotLodGroupCreate();
  kotGroupAddLodGroup(g, lods);
  kotObject *o = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
  constexpr int cells = 8;
  const double side = 1.0 / tiles, step = 0.98 * side / cells;
  std::vector<kotVertex *> v((cells + 1) * (cells + 1));
  for (int ti = 0; ti < tiles; ti++)
    for (int tj = 0; tj < tiles; tj++) {
      for (int i = 0; i <= cells; i++)
        for (int j = 0; j <= cells; j++) {
          const double x = ti * side + i * step, y = tj * side + j * step;
          const double z = 0.05 * std::sin(7 * x + 1) * std::cos(5 * y) + 0.02 * std::sin(13 * y);
          const float p[3] = {float(x), float(y), float(z)};
          v[i * (cells + 1) + j] = kotGroupAddVertex(g, 0, p, nullptr, nullptr, nullptr);
        }
      auto at = [&](int i, int j) { return v[i * (cells + 1) + j]; };
      for (int i = 0; i < cells; i++)
        for (int j = 0; j < cells; j++) {
          kotObjectAddTriangle(g, o, at(i, j), at(i + 1, j), at(i + 1, j + 1));
          kotObjectAddTriangle(g, o, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
  return g;
}

// Decimation of a tiled sheet of range(0) x range(0) patches at a tolerance
// of range(1) millionths of its side: the fans along the patches' borders.
void BM_DecimateSheet(benchmark::State &state) {
  kpgProgramSetName("passes_bench");
  const float tolerance = static_cast<float>(state.range(1) * 1e-6);
  for (auto _ : state) {
    state.PauseTiming();
    Mesh before, ours;
    timedDecimation(state, tiledSheet(static_cast<int>(state.range(0))), tolerance, before, ours);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_DecimateSheet)
    ->Args({40, 1000})
    ->Args({40, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Stripping the normals of a UV sphere of range(0) rings whose vertices
// carry them: the pass moves every triangle to a normal-less object.
void BM_RemoveTriangleNormals(benchmark::State &state) {
  kpgProgramSetName("passes_bench");
  for (auto _ : state) {
    state.PauseTiming();
    kotGroup *g = uvSphere(static_cast<int>(state.range(0)), true);
    state.counters["triangles"] = kotGroupCountTriangles(g, KOT_RANGE_ALL);
    state.ResumeTiming();
    kotGroupRemoveTriangleNormals(g, KOT_RANGE_ALL);
    state.PauseTiming();
    kotGroupDelete(g);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_RemoveTriangleNormals)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
