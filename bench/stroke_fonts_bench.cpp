// Reading the needed glyphs of a large stroke font data file: 200 code points
// spread over a generated file of 30,000 glyphs (about the size of an Asian
// font), read in one forward pass. The counters show that the loaded font
// holds the needed glyphs only, not the file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rk_annotation.h"
#include "rk_shell.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kGlyphs = 30000, kNeeded = 200, kFirstCode = 0x4E00;

// A glyph of three polylines of 4 to 7 points, different for every code.
std::string glyph_lines(int code) {
  std::string text;
  for (int line = 0; line < 3; ++line) {
    const int points = 4 + (code + line) % 4;
    for (int p = 0; p < points; ++p)
      text += std::to_string((code * 37 + p * 131 + line * 17) % 1000) + " " +
              std::to_string((code * 53 + p * 97 + line * 29) % 1000) + " ";
    text += "\n";
  }
  return text;
}

const std::string &font_file() {
  static const std::string path = [] {
    char dir[] = "/tmp/stroke_fonts_bench_XXXXXX";
    std::string file = std::string(mkdtemp(dir)) + "/font.txt";
    FILE *f = std::fopen(file.c_str(), "w");
    std::fprintf(f, "%d\n", kGlyphs);
    for (int g = 0; g < kGlyphs; ++g) {
      const int code = kFirstCode + g;
      std::fprintf(f, "C%d\n%s", code, glyph_lines(code).c_str());
    }
    std::fclose(f);
    return file;
  }();
  return path;
}

void BM_ReadNeededGlyphs(benchmark::State &state) {
  error_switch = info_switch = debug_switch = 0;
  std::vector<int> needed;
  for (int i = 0; i < kNeeded; ++i) needed.push_back(kFirstCode + i * (kGlyphs - 1) / kNeeded);
  stroke_font_chars chars{STROKE_FONT_CHINESE, kNeeded, kNeeded, needed.data()};
  stroke_font_file files[] = {{STROKE_FONT_CHINESE, const_cast<char *>(font_file().c_str())}};
  int loaded = 0, values = 0;
  for (auto _ : state) {
    stroke_font_data *fonts = nullptr;
    int count = 0;
    read_stroke_font_file(chars, files, 1, fonts, count);
    loaded = count ? fonts[0].nSymbols : 0;
    values = count ? fonts[0].nfontPoints : 0;
    for (int i = 0; i < count; ++i) free_stroke_font_data(fonts[i]);
    std::free(fonts);
  }
  state.counters["glyphs_loaded"] = loaded;
  state.counters["point_values_kept"] = values;
  state.counters["glyphs_in_file"] = kGlyphs;
}
BENCHMARK(BM_ReadNeededGlyphs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
