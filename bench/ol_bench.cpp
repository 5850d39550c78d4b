// The OL geometry file writer and reader on a part of one million triangles
// with its boundary representation: a grid of 708 x 708 points with normals,
// held as one triangle strip per row, and 1,000 faces bounded by line edges
// shared between neighbours. Reports the writer's throughput in uncompressed
// section bytes per second, beside gzip level 6 compressing the same section
// bytes (the zlib call the writer's sections go through), so the share of the
// writer's own work shows; then the same file in the ASCII form, and the
// reader on both files, each read into a fresh assembly.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kgl.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "kvf_olread.h"
#include "kvf_bench_part.h"

namespace {

constexpr int N = 708;      // grid points per side: 2 * 707 * 707 = 999,698 triangles
constexpr int FACES = 1000; // B-rep faces: a 40 x 25 field of squares

using Part = KvfBenchPart;

kglEdge *lineEdge(double x, double y, double dx, double dy) {
  double p[3] = {x, y, 0}, d[3] = {dx, dy, 0};
  return kglEdgeCreate(kglCurveCreateLine(p, d));
}

void addMesh(Part &part) {
  std::vector<kotVertex *> row(2 * N);
  const float normal[3] = {0, 0, 1};
  part.file->vertexFormatKey = KOT_FORMAT_NORMAL;
  for (int j = 0; j + 1 < N; ++j) {
    for (int i = 0; i < N; ++i)
      for (int k = 0; k < 2; ++k) {
        float p[3] = {static_cast<float>(i), static_cast<float>(j + k),
                      0.001f * static_cast<float>((i * 7 + (j + k) * 13) % 101)};
        row[2 * i + k] = kvfAssemblyAddVertex(part.file, part.node, KOT_FORMAT_NORMAL, p, normal,
                                              nullptr, nullptr);
      }
    kvfAssemblyAddStrip(part.file, part.node, 2 * N, row.data());
  }
}

void addBrep(Part &part) {
  const int W = 40, H = FACES / W;
  std::vector<kglEdge *> horizontal((W + 1) * (H + 1)), vertical((W + 1) * (H + 1));
  for (int j = 0; j <= H; ++j)
    for (int i = 0; i <= W; ++i) {
      horizontal[j * (W + 1) + i] = lineEdge(i, j, 1, 0);
      vertical[j * (W + 1) + i] = lineEdge(i, j, 0, 1);
    }
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) {
      kglLoop *loop = kglLoopAlloc();
      loop->type = KGL_LOOP_OUTER;
      kglEdge *sides[4] = {horizontal[j * (W + 1) + i], vertical[j * (W + 1) + i + 1],
                           horizontal[(j + 1) * (W + 1) + i], vertical[j * (W + 1) + i]};
      for (int s = 0; s < 4; ++s) kglLoopAddCoedge(loop, kglCoedgeCreate(sides[s], s < 2, nullptr));
      kvfAssemblyCreateFace(part.file, part.node, nullptr, loop);
    }
}

Part &part() {
  static Part p;
  if (p.file) return p;
  if (!kvfBenchPartOpen(p, "olbench")) return p;
  addMesh(p);
  addBrep(p);
  return p;
}

// The uncompressed bytes of every section of a written file.
std::vector<std::string> sections(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  if (data.size() < 22) return out;
  uint32_t count;
  std::memcpy(&count, data.data() + 18, 4);
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&offsets[i], data.data() + 26 + 8 * i, 4);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    z_stream z{};
    inflateInit2(&z, 31);
    std::string text;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef *>(&data[offsets[i]]);
    z.avail_in = offsets[i + 1] - offsets[i];
    int status = Z_OK;
    while (status == Z_OK) {
      z.next_out = reinterpret_cast<Bytef *>(buffer);
      z.avail_out = sizeof buffer;
      status = inflate(&z, Z_NO_FLUSH);
      text.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    out.push_back(text);
  }
  return out;
}

int64_t total(const std::vector<std::string> &parts) {
  int64_t n = 0;
  for (const std::string &s : parts) n += static_cast<int64_t>(s.size());
  return n;
}

void BM_OlWrite(benchmark::State &state) {
  Part &p = part();
  if (!p.file) {
    state.SkipWithError("no output-file object");
    return;
  }
  for (auto _ : state)
    if (kvfOlV9ShapeWrite(p.file, p.node) != 0) state.SkipWithError("the write failed");
  std::string path = p.dir + "/out/part.ol";
  int64_t bytes = total(sections(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["section_bytes"] = static_cast<double>(bytes);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_OlWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// gzip -6 of the same uncompressed section bytes, one member per section.
void BM_Gzip6OfTheSections(benchmark::State &state) {
  Part &p = part();
  if (!p.file || kvfOlV9ShapeWrite(p.file, p.node) != 0) {
    state.SkipWithError("the write failed");
    return;
  }
  std::vector<std::string> parts = sections(p.dir + "/out/part.ol");
  std::vector<unsigned char> out;
  for (auto _ : state)
    for (const std::string &s : parts) {
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
      out.resize(deflateBound(&z, s.size()));
      z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s.data()));
      z.avail_in = static_cast<uInt>(s.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FINISH);
      deflateEnd(&z);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(total(parts) * state.iterations());
}
BENCHMARK(BM_Gzip6OfTheSections)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file of one form written (once) for the reader: its path, "" when the
// write failed.
std::string written(Part &p, bool ascii) {
  static std::string paths[2];
  std::string &path = paths[ascii];
  if (!path.empty() || !p.file) return path;
  kvfAssemblySetShapeFileName(p.node, ascii ? "text.???" : "part.???");
  p.file->outputFlags = ascii ? p.file->outputFlags | KVF_OUTPUT_ASCII_OL
                              : p.file->outputFlags & ~KVF_OUTPUT_ASCII_OL;
  if (kvfOlV9ShapeWrite(p.file, p.node) == 0)
    path = p.dir + (ascii ? "/out/text.ol" : "/out/part.ol");
  p.file->outputFlags &= ~KVF_OUTPUT_ASCII_OL;
  kvfAssemblySetShapeFileName(p.node, "part.???");
  return path;
}

void BM_OlWriteAscii(benchmark::State &state) {
  Part &p = part();
  if (!p.file) {
    state.SkipWithError("no output-file object");
    return;
  }
  kvfAssemblySetShapeFileName(p.node, "text.???");
  p.file->outputFlags |= KVF_OUTPUT_ASCII_OL;
  for (auto _ : state)
    if (kvfOlV9ShapeWrite(p.file, p.node) != 0) state.SkipWithError("the write failed");
  p.file->outputFlags &= ~KVF_OUTPUT_ASCII_OL;
  kvfAssemblySetShapeFileName(p.node, "part.???");
  std::string path = p.dir + "/out/text.ol";
  int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OlWriteAscii)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reader: the whole file into a fresh assembly's shape, with its meshes,
// topology and geometry, resolved.
void readBench(benchmark::State &state, bool ascii) {
  Part &p = part();
  std::string path = written(p, ascii);
  if (path.empty()) {
    state.SkipWithError("the write failed");
    return;
  }
  p.file->outputFlags |= KVF_OUTPUT_ANALYTICAL | KVF_OUTPUT_WIREFRAME | KOL6_OUTPUT_CURVES;
  int64_t triangles = 0;
  for (auto _ : state) {
    kvfAssembly *a = kvfAssemblyCreate();
    if (kol6ShapeReadV9(p.file, a, path.c_str()) != 0) state.SkipWithError("the read failed");
    state.PauseTiming();
    triangles = kotGroupCountTriangles(a->shape->meshGroup, KOT_RANGE_ALL);
    kvfAssemblyFree(a);
    state.ResumeTiming();
  }
  int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_OlRead(benchmark::State &state) { readBench(state, false); }
BENCHMARK(BM_OlRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OlReadAscii(benchmark::State &state) { readBench(state, true); }
BENCHMARK(BM_OlReadAscii)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
