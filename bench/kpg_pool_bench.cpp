// Record pools and string interning at the scale of a large model: one million
// pooled records and one million short names.
#include "kpg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int COUNT = 1000000;

void setUpKit() {
  kpgLibraryRegister();
  kpgPurge();
}

// One million 4-word records taken and given back, blocks kept between rounds.
void BM_PoolAllocFree(benchmark::State &state) {
  setUpKit();
  const int words = static_cast<int>(state.range(0));
  std::vector<void *> records(COUNT);
  for (auto _ : state) {
    for (int i = 0; i < COUNT; i++) records[i] = kpgPoolAlloc(words, 0);
    for (int i = 0; i < COUNT; i++) kpgPoolFree(records[i], words);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PoolAllocFree)->Arg(4)->Unit(benchmark::kMillisecond);

// The same from empty pools each round: block growth and the purge included.
void BM_PoolAllocPurge(benchmark::State &state) {
  setUpKit();
  for (auto _ : state) {
    for (int i = 0; i < COUNT; i++) benchmark::DoNotOptimize(kpgPoolAlloc(4, 0));
    kpgPurge();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_PoolAllocPurge)->Unit(benchmark::kMillisecond);

// The heap for comparison.
void BM_MallocFree(benchmark::State &state) {
  std::vector<void *> records(COUNT);
  for (auto _ : state) {
    for (int i = 0; i < COUNT; i++) records[i] = malloc(32);
    for (int i = 0; i < COUNT; i++) free(records[i]);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_MallocFree)->Unit(benchmark::kMillisecond);

std::vector<std::string> shortNames() {
  std::vector<std::string> names(COUNT);
  char text[32];
  for (int i = 0; i < COUNT; i++) {
    snprintf(text, sizeof text, "face_%d", i);
    names[i] = text;
  }
  return names;
}

// One million new short strings into a fresh string table.
void BM_InternNew(benchmark::State &state) {
  setUpKit();
  std::vector<std::string> names = shortNames();
  for (auto _ : state) {
    for (const std::string &name : names)
      benchmark::DoNotOptimize(kpgStringIntern(name.c_str(), 1));
    state.PauseTiming();
    kpgPurge();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_InternNew)->Unit(benchmark::kMillisecond);

// One million lookups of strings already interned.
void BM_InternExisting(benchmark::State &state) {
  setUpKit();
  std::vector<std::string> names = shortNames();
  for (const std::string &name : names) kpgStringIntern(name.c_str(), 1);
  for (auto _ : state)
    for (const std::string &name : names)
      benchmark::DoNotOptimize(kpgStringIntern(name.c_str(), 1));
  state.SetItemsProcessed(state.iterations() * COUNT);
  kpgPurge();
}
BENCHMARK(BM_InternExisting)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
