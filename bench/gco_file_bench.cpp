// Entity file throughput: a model of about 100 MB in the text form (and its
// binary twin) read into an entity block and written back, in MB/s of the
// file. The model is NURBS patches and curves with full-precision
// coordinates, as a CAD reader delivers them. The files live in a scratch
// directory under /tmp that is removed at the end.
#include "gco.h"
#include "rk_shell.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPatchSize = 20; // control points per row and per column
constexpr long long kTextBytes = 100ll * 1000 * 1000;

std::string scratch() {
  static std::string dir = [] {
    char name[] = "/tmp/gco_benchXXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

std::string text_file() { return scratch() + "/model.vwr"; }
std::string binary_file() { return scratch() + "/model_binary.vwr"; }

double coordinate(long long i) {
  return 250.0 * std::sin(static_cast<double>(i) * 1e-3) + 1e-3 * static_cast<double>(i % 977);
}

// One NURBS patch and one NURBS curve per step, with a name each.
void add_patch(gco_block *block, long long seed) {
  const int n = kPatchSize;
  std::vector<double> net(4 * n * n), knots(n + 2), curve(4 * n);
  for (size_t k = 0; k < net.size(); ++k)
    net[k] = k % 4 == 3 ? 1.0 : coordinate(seed * 7919 + static_cast<long long>(k));
  for (int k = 0; k < n + 2; ++k) knots[k] = k < 3 ? 0.0 : k > n - 1 ? n - 2.0 : k - 2.0;
  for (size_t k = 0; k < curve.size(); ++k)
    curve[k] = k % 4 == 3 ? 1.0 : coordinate(seed * 104729 + static_cast<long long>(k));
  const double origin[3] = {0, 0, 0}, extents[2] = {0, 1};
  void *bodies[2] = {
      create_psurface(802, 3, 3, n, n, net.data(), 0, knots.data(), knots.data(), origin, 0, 0, 0,
                      0, 0, 0, 0),
      create_pcurve(702, 3, n, curve.data(), knots.data(), origin, 0, extents, 0, 0, 0, 0, 0)};
  for (int b = 0; b < 2; ++b) {
    if (block->count >= block->capacity) grow_gco_block(block, 64);
    gco_data &slot = block->slots[block->count];
    slot.status = 0;
    slot.parent = -1;
    slot.header = create_entity_header(601, b == 0 ? 7 : 6, 0, 0, 0, 0, 0);
    slot.body = bodies[b];
    add_tag_name_attribute(block->slots, block->count, b == 0 ? "Patch" : "Edge curve");
    ++block->count;
  }
}

// The model and its two files, made once.
gco_block &model() {
  static gco_block block = [] {
    gco_block b{nullptr, 0, 0, 10};
    quiet_switch = 1;
    // A sample of patches gives the bytes per patch, then the model is grown
    // to the size wanted.
    long long seed = 0;
    for (; seed < 100; ++seed) add_patch(&b, seed);
    write_gco_file(text_file().c_str(), 1, b.slots, b.count);
    const auto per_patch = std::filesystem::file_size(text_file()) / 100;
    for (; seed < static_cast<long long>(kTextBytes / per_patch) + 1; ++seed) add_patch(&b, seed);
    write_gco_file(text_file().c_str(), 1, b.slots, b.count);
    write_gco_file(binary_file().c_str(), 0, b.slots, b.count);
    return b;
  }();
  return block;
}

void report(benchmark::State &state, const std::string &file) {
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void read_bench(benchmark::State &state, const std::string &file) {
  model();
  for (auto _ : state) {
    gco_block block{nullptr, 0, 0, 10};
    if (read_gco_file(file.c_str(), &block) <= 0) state.SkipWithError("read failed");
    free_gco_block(&block);
  }
  report(state, file);
}

void write_bench(benchmark::State &state, const std::string &file, int form) {
  gco_block &block = model();
  for (auto _ : state)
    if (write_gco_file(file.c_str(), form, block.slots, block.count) != 0)
      state.SkipWithError("write failed");
  report(state, file);
}

void BM_ReadText(benchmark::State &state) { read_bench(state, text_file()); }
void BM_ReadBinary(benchmark::State &state) { read_bench(state, binary_file()); }
void BM_WriteText(benchmark::State &state) { write_bench(state, text_file(), 1); }
void BM_WriteBinary(benchmark::State &state) { write_bench(state, binary_file(), 0); }

BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  free_gco_block(&model());
  std::filesystem::remove_all(scratch());
  return 0;
}
