// The stroke font compiled into the tessellation library: nine rows (fonts 1
// to 9) of 96 glyphs for the codes 32 to 127, glyph j = (row - 1) * 96 + code
// - 32, laid out as a loaded stroke font without a code list. Points are x, y
// in character-cell units (height 1); a glyph's index run is a 0 followed by
// its cumulative point count after each polyline; glyph j ends where glyph
// j + 1 starts. The tables are generated at build time (make_stroke_fonts.py).
#pragma once

enum { PMI_FONT_ROWS = 9, PMI_FONT_ROW_GLYPHS = 96, PMI_FONT_GLYPHS = 9 * 96 };

extern const double pmi_font_points[];
extern const int pmi_font_indices[];
extern const int pmi_font_index_start[PMI_FONT_GLYPHS + 1];
extern const int pmi_font_point_start[PMI_FONT_GLYPHS + 1];
extern const int pmi_font_npoints;
extern const int pmi_font_nindices;
