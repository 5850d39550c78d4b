// Recipe look-ups are on every conversion's path: load a default recipe of a
// few hundred values, layer a user recipe and a source overlay over it, and
// read every key once through the typed getters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "krcp.h"

namespace {

const int kNodes = 6;
const int kValuesPerNode = 50; // 300 values in the default recipe

struct Fixture {
  std::string dir;
  std::string user;
  std::string data;
  std::vector<std::pair<std::string, std::string>> keys; // node path, value name

  Fixture() {
    char pattern[] = "/tmp/recipe_bench_XXXXXX";
    dir = mkdtemp(pattern);
    data = dir + "/data";
    // The directory must exist before the overlay stream below opens, since an ofstream creates
    // files but not directories.
    std::string mk = "mkdir -p '" + data + "'";
    if (std::system(mk.c_str()) != 0) std::abort();
    // All three streams are locals, so they are flushed and closed when the constructor returns,
    // before a benchmark opens the files.
    std::ofstream base(dir + "/bench.qxr");
    std::ofstream over(dir + "/user.rcp");
    std::ofstream source(data + "/" KRCP_OVERLAY_NAME);
    base << "file=bench-qxr\nver=5\n";
    over << "file=bench-rcp\nver=5\n";
    source << "file=*-rcp\nver=*\n";
    for (int n = 0; n < kNodes; n++) {
      std::string node = n == 0 ? "adapter" : "adapter/group" + std::to_string(n);
      for (int v = 0; v < kValuesPerNode; v++) {
        std::string name = "key" + std::to_string(v);
        // Keys are stored node by node, which lets the reading loop resolve a node once per run of
        // 50 keys.
        keys.emplace_back(node, name);
        // The layers replace separate sets of keys: v % 6 == 2 implies v % 3 == 2, so the user
        // recipe and the source overlay never set the same one. For example, key3 is 0.25 in the
        // default alone, key4 goes from 4 to 8 in the user recipe, and key8 from 8 to 24.5 in the
        // overlay.
        base << node << "/" << name << "=" << (v % 3 == 0 ? "0.25" : std::to_string(v)) << "\n";
        if (v % 3 == 1) over << node << "/" << name << "=" << v * 2 << "\n";
        if (v % 6 == 2) source << node << "/" << name << "=" << v * 3 << ".5\n";
      }
    }
    user = dir + "/user.rcp";
    setenv("QXLENS_BENCH_RECIPE", dir.c_str(), 1);
  }
  ~Fixture() {
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) std::perror("rm");
  }
};

Fixture &fixture() {
  // Built on the first call and shared by both benchmarks; its destructor removes the directory at
  // program exit.
  static Fixture f;
  return f;
}

void BM_RecipeLoadOverlaysAndReadAll(benchmark::State &state) {
  Fixture &f = fixture();
  krcpLibraryRegister();
  double sum = 0;
  for (auto _ : state) {
    krcpFile *recipe = krcpFileOpen("bench", f.user.c_str());
    if (!recipe || krcpFileOpenOverlay(recipe, f.data.c_str()) != 1) {
      state.SkipWithError("recipe failed to load");
      break;
    }
    // Reset in each iteration because the node belongs to the tree of a recipe that is closed at
    // the end of the pass.
    kregNode *node = nullptr;
    const std::string *current = nullptr;
    for (const auto &[path, name] : f.keys) {
      // Comparing paths cuts the node look-ups to 6 for the 300 keys.
      if (!current || *current != path) {
        node = kregNodeGetCreateChildFromName(recipe->tree, path.c_str(), 0);
        current = &path;
      }
      sum += krcpNodeGetDouble(node, name.c_str(), 0.0);
    }
    // Closing is part of the timed work, and makes the next iteration load from the files again.
    krcpFileClose(recipe);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["keys"] = (double)f.keys.size();
}
BENCHMARK(BM_RecipeLoadOverlaysAndReadAll)->Unit(benchmark::kMicrosecond);

// The look-ups alone, on a recipe loaded once.
void BM_RecipeReadAll(benchmark::State &state) {
  Fixture &f = fixture();
  krcpLibraryRegister();
  krcpFile *recipe = krcpFileOpen("bench", f.user.c_str());
  if (!recipe || krcpFileOpenOverlay(recipe, f.data.c_str()) != 1) {
    state.SkipWithError("recipe failed to load");
    return;
  }
  // One node per key, resolved before timing starts, so the loop measures the getters alone. The
  // recipe stays open until the loop is done because the nodes come from its tree.
  std::vector<kregNode *> nodes;
  for (const auto &key : f.keys)
    nodes.push_back(kregNodeGetCreateChildFromName(recipe->tree, key.first.c_str(), 0));
  double sum = 0;
  for (auto _ : state)
    for (size_t i = 0; i < f.keys.size(); i++)
      sum += krcpNodeGetDouble(nodes[i], f.keys[i].second.c_str(), 0.0);
  benchmark::DoNotOptimize(sum);
  state.counters["keys"] = (double)f.keys.size();
  krcpFileClose(recipe);
}
BENCHMARK(BM_RecipeReadAll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
