// The references and highlights of rendered annotations: 5,000 annotations
// that each name 10 faces (and highlight one other annotation) in blocks of
// 50,000 to 200,000 entities, written through the association and highlight
// writers with the block index; annotations per second. Beside it, the
// reference: the search the writer did before the index, every slot of the
// block scanned for each referenced id and each highlight, timed on 50
// annotations of the same blocks.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "gco_fixtures.h"
#include "kgl.h"
#include "rk_annotation.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

constexpr int kAnnotations = 5000, kFacesNamed = 10, kScanned = 50;

struct bench_block {
  gco_block block{};
  std::vector<int> annotations;
  explicit bench_block(int size) {
    const int solid =
        gco_fixture_add(&block, GCO_BREP, create_bsolid(2400, 0, 0, nullptr, nullptr));
    const int faces = size - kAnnotations - 1;
    for (int k = 0; k < faces; ++k) {
      const int f = gco_fixture_add(&block, GCO_FACE, create_face(2100, solid, 0, 1, 1, 1), 'g');
      block.slots[f].status = 1000000 + k;
    }
    for (int a = 0; a < kAnnotations; ++a) {
      gco_dimension2 *d = create_dimension2(0);
      d->dim_type = 24;
      d->sub_type = 99;
      const int slot = gco_fixture_add(&block, GCO_DIMENSION2, d);
      std::string list;
      for (int n = 0; n < kFacesNamed; ++n)
        list += (n ? ",FACE," : "FACE,") + std::to_string(1000000 + (a * 37 + n * 7919) % faces);
      add_text_attribute(block.slots, slot, 8884, "PMI_ASSOC", list.c_str());
      add_text_attribute(block.slots, slot, 1001, "TAG", ("Note." + std::to_string(a)).c_str());
      if (a % 2 == 0) // each even annotation highlights the odd one after it
        add_text_attribute(block.slots, slot, 30320, "HIGHLIGHT",
                           ("Note." + std::to_string(a + 1)).c_str());
      annotations.push_back(slot);
    }
  }
  ~bench_block() { free_gco_block(&block); }
};

void write_references(bench_block &b, int annotation) {
  kglMarkup *m = kglMarkupCreatePlanar(nullptr);
  put_pmi_highlights(b.block.slots, b.block.count, 0, -1, annotation, annotation, m);
  _pmi_stroke_add_association(b.block.slots, b.block.count, annotation, -1, m, nullptr,
                              b.block.slots[annotation].attributes);
  kglMarkupDestroy(m);
}

void BM_IndexedReferences(benchmark::State &state) {
  info_switch = debug_switch = warning_switch = 0;
  bench_block b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    set_writer_block(&b.block);
    pmi_association_begin_block(); // the index is made again for each block written
    for (int a : b.annotations) write_references(b, a);
  }
  state.counters["annotations/s"] = benchmark::Counter(
      static_cast<double>(kAnnotations), benchmark::Counter::kIsIterationInvariantRate);
  set_writer_block(nullptr);
}
BENCHMARK(BM_IndexedReferences)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// The reference: each id's slots and each highlight's annotation found by
// scanning the whole block, as before the index.
int scan_status(const gco_block &block, int id, std::vector<int> &found) {
  found.clear();
  for (int k = 0; k < block.count; ++k)
    if (block.slots[k].header && block.slots[k].status == id) found.push_back(k);
  return static_cast<int>(found.size());
}

int scan_name(const gco_block &block, const char *name) {
  for (int k = 0; k < block.count; ++k) {
    const attribute_list *list = block.slots[k].attributes;
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i].key == 1001 && list->items[i].value_type == 't' &&
          std::string(list->items[i].values[0].t) == name)
        return k;
  }
  return -1;
}

void BM_ScannedReferences(benchmark::State &state) {
  info_switch = debug_switch = warning_switch = 0;
  bench_block b(static_cast<int>(state.range(0)));
  std::vector<int> found;
  for (auto _ : state) {
    long total = 0;
    for (int i = 0; i < kScanned; ++i) {
      const int a = b.annotations[i];
      const attribute_list *list = b.block.slots[a].attributes;
      const std::string assoc = list->items[0].values[0].t;
      for (size_t at = 0; (at = assoc.find("FACE,", at)) != std::string::npos; at += 5)
        total += scan_status(b.block, std::atoi(assoc.c_str() + at + 5), found);
      if (list->count > 2) total += scan_name(b.block, list->items[2].values[0].t);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["annotations/s"] = benchmark::Counter(
      static_cast<double>(kScanned), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScannedReferences)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
