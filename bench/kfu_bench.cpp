// File utility throughput: 200 MB of byte-swapped doubles written into and read
// back from a gzip section of one file, and a 100 MB file zipped. The data lives
// in a scratch directory under /tmp that is removed at the end; the uncompressed
// section bytes and the zip input are left there only while the program runs
// (KFU_BENCH_KEEP=1 keeps them for timing gzip -6 and zip -6 on the same data).
#include "kfu.h"
#include "kpg.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSectionBytes = 200ll * 1000 * 1000;
constexpr int64_t kDoubles = kSectionBytes / 8;
constexpr int64_t kZipBytes = 100ll * 1000 * 1000;
constexpr int kChunk = 1024; // doubles per array write, as the geometry writers do

std::string scratch() {
  static std::string dir = [] {
    char name[] = "/tmp/kfu_benchXXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

// Mesh coordinates as the geometry writers see them: a smooth surface sampled
// with some noise, carried at single precision and widened to double (so the
// low mantissa bytes are zero, as in tessellations that came through floats).
double coordinate(int64_t i) {
  double t = static_cast<double>(i % 3000000) * 1e-3;
  double v = 125.0 * std::sin(t) + 0.001 * static_cast<double>((i * 2654435761u) % 1000);
  return static_cast<double>(static_cast<float>(v));
}

const std::vector<double> &values() {
  static std::vector<double> data = [] {
    std::vector<double> v(static_cast<size_t>(kDoubles));
    for (int64_t i = 0; i < kDoubles; ++i) v[static_cast<size_t>(i)] = coordinate(i);
    return v;
  }();
  return data;
}

std::string sectionFile() { return scratch() + "/section.bin"; }
int64_t sectionOffset = 0;

void BM_WriteSwappedDoublesGzipSection(benchmark::State &state) {
  const auto &data = values();
  for (auto _ : state) {
    kfuFile *file = kfuFileOpenWrite(sectionFile().c_str(), KFU_SWAP);
    kfuFileWriteString(file, "QXBENCH header and section index.......");
    kfuFileWriteReopen(file, KFU_COMPRESSED, -1, &sectionOffset);
    for (int64_t i = 0; i < kDoubles; i += kChunk)
      kfuFileWriteArray(file, std::min<int64_t>(kChunk, kDoubles - i), 8, data.data() + i);
    int64_t end = 0;
    kfuFileWriteReopen(file, 0, 8, &end);
    kfuFileWriteInt(file, static_cast<int32_t>(sectionOffset));
    kfuFileClose(file);
    state.counters["compressed_MB"] = static_cast<double>(end - sectionOffset) / 1e6;
  }
  state.SetBytesProcessed(state.iterations() * kSectionBytes);
}

void BM_WriteSwappedDoublesOneByOne(benchmark::State &state) {
  const auto &data = values();
  for (auto _ : state) {
    kfuFile *file = kfuFileOpenWrite((scratch() + "/items.bin").c_str(), KFU_SWAP);
    kfuFileWriteReopen(file, KFU_COMPRESSED, -1, nullptr);
    for (int64_t i = 0; i < kDoubles; ++i) kfuFileWriteDouble(file, data[static_cast<size_t>(i)]);
    kfuFileClose(file);
  }
  state.SetBytesProcessed(state.iterations() * kSectionBytes);
  std::filesystem::remove(scratch() + "/items.bin");
}

void BM_ReadSwappedDoublesGzipSection(benchmark::State &state) {
  const auto &data = values();
  std::vector<double> chunk(kChunk);
  for (auto _ : state) {
    kfuFile *file = kfuFileOpenRead(sectionFile().c_str(), nullptr, KFU_SWAP);
    kfuFileReadReopen(file, 0, sectionOffset, 0);
    int64_t mismatches = 0;
    for (int64_t i = 0; i < kDoubles; i += kChunk) {
      int64_t n = std::min<int64_t>(kChunk, kDoubles - i);
      if (kfuFileRead(file, n, 8, chunk.data()) != 0 ||
          memcmp(chunk.data(), data.data() + i, static_cast<size_t>(n) * 8) != 0)
        ++mismatches;
    }
    kfuFileClose(file);
    if (mismatches) state.SkipWithError("section read back differs");
  }
  state.SetBytesProcessed(state.iterations() * kSectionBytes);
}

// The section's uncompressed bytes (big-endian doubles) for the outside tools,
// and the first 100 MB of them as the file to zip.
void writeToolInputs() {
  const auto &data = values();
  std::vector<double> swapped(data);
  for (double &v : swapped) {
    uint64_t bits;
    memcpy(&bits, &v, 8);
    bits = __builtin_bswap64(bits);
    memcpy(&v, &bits, 8);
  }
  FILE *out = fopen((scratch() + "/doubles.bin").c_str(), "wb");
  fwrite(swapped.data(), 8, swapped.size(), out);
  fclose(out);
  out = fopen((scratch() + "/zipinput.bin").c_str(), "wb");
  fwrite(swapped.data(), 1, static_cast<size_t>(kZipBytes), out);
  fclose(out);
}

void BM_ZipFile100MB(benchmark::State &state) {
  std::string input = scratch() + "/zipinput.bin";
  std::string archive = scratch() + "/bench.zip";
  char *names[] = {input.data()};
  for (auto _ : state) {
    if (kfuZipFileListCreate(archive.c_str(), names, 1, 0) != 0) state.SkipWithError("zip failed");
  }
  state.counters["archive_MB"] = static_cast<double>(std::filesystem::file_size(archive)) / 1e6;
  state.SetBytesProcessed(state.iterations() * kZipBytes);
}

BENCHMARK(BM_WriteSwappedDoublesGzipSection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadSwappedDoublesGzipSection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteSwappedDoublesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZipFile100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
  kfuLibraryRegister();
  writeToolInputs();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char *keep = getenv("KFU_BENCH_KEEP");
  if (keep && keep[0] == '1') {
    printf("bench data kept in %s\n", scratch().c_str());
  } else {
    std::filesystem::remove_all(scratch());
  }
  return 0;
}
