// The polygon file writer on a shape of one million triangles: a rough grid
// of 708 x 708 points with normals, held as one triangle strip per row, with a
// plain triangle list and an appearance beside it. Reports the write time and
// the file's bytes per triangle, then the same for the XML form and for the
// OL geometry file writer (version 9) on the same shape.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kapp.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "kvf_bench_part.h"

namespace {

constexpr int N = 708; // grid points per side: 2 * 707 * 707 = 999,698 triangles

struct Part : KvfBenchPart {
  int64_t triangles = 0;
};

// A rough surface: heights and normals that vary from point to point, as a
// scanned or finely tessellated part's do, so that compression finds no
// pattern the grid alone would give.
float noise(int i, int j) {
  uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

void addMesh(Part &part) {
  std::vector<kotVertex *> row(2 * N);
  part.file->vertexFormatKey = KOT_FORMAT_NORMAL;
  for (int j = 0; j + 1 < N; ++j) {
    for (int i = 0; i < N; ++i)
      for (int k = 0; k < 2; ++k) {
        float a = noise(i, j + k) - 0.5f, b = noise(j + k, i) - 0.5f;
        float length = std::sqrt(a * a + b * b + 1);
        float normal[3] = {a / length, b / length, 1 / length};
        float p[3] = {static_cast<float>(i), static_cast<float>(j + k), 0.1f * a};
        row[2 * i + k] = kvfAssemblyAddVertex(part.file, part.node, KOT_FORMAT_NORMAL, p, normal,
                                              nullptr, nullptr);
      }
    kvfAssemblyAddStrip(part.file, part.node, 2 * N, row.data());
    part.triangles += 2 * (N - 1);
  }
  part.file->vertexFormatKey = 0;
  const float colour[3] = {0.5f, 0.25f, 1.0f};
  part.file->currentAppearance = kappFileGetColourAppearance(part.file->appearances, colour);
  for (int i = 0; i + 1 < N; ++i) {
    float p[3][3] = {{float(i), -1, 0}, {float(i) + 1, -1, 0}, {float(i), -2, 0}};
    kotVertex *v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = kvfAssemblyAddVertex(part.file, part.node, 0, p[k], nullptr, nullptr, nullptr);
    kvfAssemblyAddTriangle(part.file, part.node, v[0], v[1], v[2]);
    part.triangles += 1;
  }
  part.file->currentAppearance = nullptr;
}

Part &part() {
  static Part p;
  if (p.file) return p;
  if (kvfBenchPartOpen(p, "qxgbench")) addMesh(p);
  return p;
}

// Writes with the writer in the form; reports bytes per triangle.
void run(benchmark::State &state, int (*writer)(kvfFile *, kvfAssembly *), int success, bool xml,
         const char *file) {
  Part &p = part();
  if (!p.file) {
    state.SkipWithError("no output-file object");
    return;
  }
  if (xml) p.file->outputFlags |= KVF_OUTPUT_ASCII_OL;
  for (auto _ : state)
    if (writer(p.file, p.node) != success) state.SkipWithError("the write failed");
  p.file->outputFlags &= ~KVF_OUTPUT_ASCII_OL;
  std::string path = p.dir + "/out/" + file;
  double bytes = std::filesystem::exists(path) ? double(std::filesystem::file_size(path)) : 0;
  state.counters["triangles"] = double(p.triangles);
  state.counters["file_bytes"] = bytes;
  state.counters["bytes_per_triangle"] = bytes / double(p.triangles);
}

void BM_QxgWrite(benchmark::State &state) { run(state, kvfQxgShapeWrite, 1, false, "part.qxg"); }
BENCHMARK(BM_QxgWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QxgWriteXml(benchmark::State &state) { run(state, kvfQxgShapeWrite, 1, true, "part.qxg"); }
BENCHMARK(BM_QxgWriteXml)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OlWriteSameShape(benchmark::State &state) {
  run(state, kvfOlV9ShapeWrite, 0, false, "part.ol");
}
BENCHMARK(BM_OlWriteSameShape)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
