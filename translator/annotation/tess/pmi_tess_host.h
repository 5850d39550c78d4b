// The calls through which the tessellation library reaches the stroke fonts
// that its host program loaded.
//
// The library exports nothing but its two classes, so it cannot be handed
// these calls: it looks for the table "pmi_tess_host" in the program that
// loads it (a weak reference, bound when the program links the table in).
// Without it only the compiled stroke font is drawn, no font file is loaded
// and errors go to standard error.
#pragma once

#include <cstdarg>
#include <cstdint>

// One loaded stroke font: only its needed glyphs. Glyph i has its code in
// symbolCodes[i]; its polylines end at fontIndices[indexStartPerSymbol[i] + j]
// points counted from its first point (j from 1; the run starts with a 0); its
// values are fontPoints[pointStartPerSymbol[i]] up to, not including,
// fontPoints[pointStartPerSymbol[i + 1]]. The record owns its arrays.
struct stroke_font_data {
  int font_id;
  int symbol_offset; // -1 for every font read from a file
  int nSymbols;
  int *symbolCodes; // ascending
  int nfontPoints;
  double *fontPoints; // x, y in character units
  int nfontIndices;
  int *fontIndices;
  int nindexStartPerSymbol; // nSymbols + 1
  int *indexStartPerSymbol;
  int npointStartPerSymbol; // nSymbols + 1
  int *pointStartPerSymbol;
};

enum { PMI_TESS_LOG_ERROR = 0, PMI_TESS_LOG_INFO = 1, PMI_TESS_LOG_DEBUG = 2 };

struct pmi_tess_host_calls {
  int (*find_font_index)(int font_id);                   // index into the loaded fonts, or -1
  const stroke_font_data *(*font_at)(int index);         // null out of range
  int (*default_font_id)(void);                          // -1 when not set
  int (*map_entry_count)(void);                          // entries of the font map
  int (*gco_char_to_unicode)(int code, uint16_t *point); // 0, or no code point
  int (*utf8_to_unicode)(const char *bytes, int n, uint16_t *out); // 0, or -1
  void (*log)(int level, const char *format, va_list args);
};

// Defined by the program that loaded the stroke fonts (the annotation
// library); the tessellation library refers to it weakly.
extern "C" const pmi_tess_host_calls pmi_tess_host;
