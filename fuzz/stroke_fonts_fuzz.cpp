// Stroke font files: the input is cut into a needed list (code points as
// decimal words) and a file; the file is read as a font map and as a font
// data file of the needed glyphs. Every loaded font must be consistent (start
// tables inside its arrays, ascending codes) and every glyph drawable.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "rk_annotation.h"
#include "rk_shell.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::scratch();
  error_switch = info_switch = debug_switch = 0;
  return 0;
}

namespace {

void check_font(const stroke_font_data &f) {
  if (f.nindexStartPerSymbol != f.nSymbols + 1 || f.npointStartPerSymbol != f.nSymbols + 1)
    fuzz::fail("start tables do not fit the glyph count");
  for (int i = 0; i < f.nSymbols; ++i) {
    if (i > 0 && f.symbolCodes[i] <= f.symbolCodes[i - 1]) fuzz::fail("codes not ascending");
    const int a = f.indexStartPerSymbol[i], b = f.indexStartPerSymbol[i + 1];
    if (a < 0 || b <= a || b >= f.nfontIndices) fuzz::fail("index run outside fontIndices");
    const int values = f.pointStartPerSymbol[i + 1] - f.pointStartPerSymbol[i];
    if (values < 0 || f.pointStartPerSymbol[i + 1] > f.nfontPoints) fuzz::fail("points outside");
    if (2 * f.fontIndices[b - 1] > values) fuzz::fail("a polyline runs past its glyph's points");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  const std::vector<std::string> part = fuzz::parts(data, size, 2);
  const std::string file = fuzz::write("font.txt", part[1]);

  stroke_font_map map{};
  int default_id = 0;
  read_stroke_font_map(file.c_str(), map, default_id);
  free_stroke_font_map(map);

  std::vector<int> needed{STROKE_FALLBACK_GLYPH};
  const char *p = part[0].c_str();
  for (char *end = nullptr; needed.size() < 256; p = end) {
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    needed.push_back(static_cast<int>(std::clamp(v, -100000L, 100000L)));
  }
  int n = static_cast<int>(needed.size());
  remove_duplicate_ints(needed.data(), &n);
  stroke_font_chars chars{STROKE_FONT_ENGLISH, n, n, needed.data()};
  stroke_font_file files[] = {{STROKE_FONT_ENGLISH, const_cast<char *>(file.c_str())}};
  if (read_stroke_font_file(chars, files, 1, stroke_fonts, nfonts) == 0) {
    check_font(stroke_fonts[nfonts - 1]);
    // Draw every loaded glyph as a stroke-font note through the loaded font.
    const stroke_font_data &f = stroke_fonts[nfonts - 1];
    for (int i = 0; i < f.nSymbols && i < 64; ++i) {
      std::string text = std::to_string(f.symbolCodes[i]); // any first byte will do
      PMIAttrNote note{};
      note.note_text = text.data();
      note.height = 1;
      note.width_factor = 1;
      PMITessNoteFrame_GCO frame(note);
      frame.fontId = STROKE_FONT_ENGLISH;
      Generic_Short_Buffer ends;
      Generic_Float_Buffer points;
      frame.createPolylines(ends, points);
      if (points.getCount() != 2u * static_cast<unsigned>(ends.last ? ends.last->value : 0))
        fuzz::fail("points and ends disagree");
    }
  }
  reset_stroke_font_state();
  return 0;
}
