// Shared set-up of the stroke font tests: messages captured from the
// progress file, a clean font state, RK_INST at the fonts the build wrote,
// and small annotation builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit_scratch.h"
#include "rk_annotation.h"
#include "rk_shell.h"

// The directory the build writes the programs and their stroke data to.
inline std::string kit_install_dir() { return std::string(KIT_BINARY_DIR) + "/bin"; }
inline std::string kit_stroke_data_dir() { return kit_install_dir() + "/data/stroked_data/"; }

class StrokeTest : public testing::Test, protected KitScratch {
 protected:
  StrokeTest() : KitScratch("stroke_test") {}

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    reset_message_switches();
    info_switch = 1;
    log_path = path("progress.log");
    progress_file = std::fopen(log_path.c_str(), "w+");
    ASSERT_NE(progress_file, nullptr);
    const char *inst = std::getenv("RK_INST");
    saved_inst = inst ? inst : "";
    had_inst = inst != nullptr;
    setenv("RK_INST", kit_install_dir().c_str(), 1);
    reset_stroke_font_state();
  }

  void TearDown() override {
    reset_stroke_font_state();
    if (progress_file) std::fclose(progress_file);
    progress_file = nullptr;
    reset_message_switches();
    if (had_inst)
      setenv("RK_INST", saved_inst.c_str(), 1);
    else
      unsetenv("RK_INST");
  }

  // The messages written so far.
  std::string log() {
    std::fflush(progress_file);
    return read(log_path);
  }
  static int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string log_path;
  std::string saved_inst;
  bool had_inst = false;
};

// ---- annotation builders ---------------------------------------------------------------------

// A sub-text of translator codes, or (font id -2) of UTF-8 bytes packed four
// to a word.
inline gco_dim2_stxt *make_stxt(const std::vector<int> &codes, int font_id = 1,
                                const char *font_name = "", int nline = 1) {
  gco_dim2_stxt *s = create_dimension2_stxt(0);
  s->nline = nline;
  s->params.height = 1;
  s->params.width = 1;
  s->params.line_spacing = 1.5;
  s->params.font_id = font_id;
  set_dim_fixed_text(s->params.font_name, GCO_DIM2_FONT_NAME_MAX, font_name);
  if (!s->string)
    s->string = static_cast<gco_dim2_string *>(std::calloc(1, sizeof(gco_dim2_string)));
  std::free(s->string->gco_chars);
  s->string->nchars = static_cast<int>(codes.size());
  s->string->gco_chars = static_cast<int *>(std::calloc(codes.size() + 1, sizeof(int)));
  for (size_t i = 0; i < codes.size(); ++i) s->string->gco_chars[i] = codes[i];
  return s;
}

inline std::vector<int> codes_of(const std::string &text) {
  std::vector<int> codes;
  for (unsigned char c : text) codes.push_back(c);
  return codes;
}

inline gco_dim2_stxt *make_utf8_stxt(const std::string &bytes, const char *font_name = "") {
  std::vector<int> words((bytes.size() + 3) / 4 + 1, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  gco_dim2_stxt *s = make_stxt(words, GCO_DIM2_UTF8_FONT, font_name);
  s->string->nchars = static_cast<int>((bytes.size() + 3) / 4);
  return s;
}

// An annotation with one text block holding the sub-texts (owned by it),
// in the x-y plane.
inline gco_dimension2 *make_note(const std::vector<gco_dim2_stxt *> &stxts, int nlines = 1) {
  gco_dimension2 *d = create_dimension2(0);
  d->dim_type = 9;
  d->ntext = 1;
  d->text = static_cast<Gco_char_block2 **>(std::calloc(1, sizeof(Gco_char_block2 *)));
  Gco_char_block2 *t = d->text[0] = create_dimension2_text(0);
  t->nlines = nlines;
  t->nstxt = static_cast<int>(stxts.size());
  t->stxt = static_cast<gco_dim2_stxt **>(std::calloc(stxts.size() + 1, sizeof(gco_dim2_stxt *)));
  for (size_t i = 0; i < stxts.size(); ++i) t->stxt[i] = stxts[i];
  for (int i = 0; i < 3; ++i) t->orient[i][i] = 1;
  return d;
}

// A stroke font data file of the given glyphs (code and polyline lines).
struct TestGlyph {
  int code;
  std::vector<std::string> lines;
};
inline std::string font_file_text(const std::vector<TestGlyph> &glyphs, int count = -1) {
  std::string text = std::to_string(count < 0 ? static_cast<int>(glyphs.size()) : count) + "\n";
  for (const TestGlyph &g : glyphs) {
    text += "C" + std::to_string(g.code) + "\n";
    for (const std::string &line : g.lines) text += line + "\n";
  }
  return text;
}
