// The annotation tessellation classes: single glyphs of the loaded stroke
// fonts or of the compiled font, and the layout of a note's text with its
// control syntax ("<F" n ">", "<c>", "<s>S").
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pmi_tess.h"
#include "pmi_tess_font.h"
#include "pmi_tess_host.h"

// Bound when the program that loads this library defines the table.
extern "C" const pmi_tess_host_calls pmi_tess_host __attribute__((weak));

namespace {

constexpr int kFallbackGlyph = 9633; // U+25A1 white square
constexpr int kMaxEnd = 32767;       // cumulative point counts are 16-bit
// A glyph that would carry the note's point count past 16 bits.
constexpr int kOverflow = -2;

// The address of an unbound weak symbol is null, so callers must test the result before they read
// a member.
const pmi_tess_host_calls *host() { return &pmi_tess_host; }

void tess_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void tess_log(int level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const pmi_tess_host_calls *h = host();
  // Without a host log call, info and debug messages are dropped and errors still reach standard
  // error.
  if (h && h->log)
    h->log(level, format, args);
  else if (level == PMI_TESS_LOG_ERROR)
    vfprintf(stderr, format, args);
  va_end(args);
}

// One glyph to draw: its index run (a leading 0, then cumulative counts) and
// its first point value.
struct Glyph {
  const double *points = nullptr;
  // Points at the leading 0, so run[1] to run[polylines] are the cumulative counts and
  // run[polylines] is the glyph's point total.
  const int *run = nullptr;
  int polylines = 0;
  // Counts single doubles, not points: point p has its x at first_value + 2 * p and its y one
  // further.
  int first_value = 0;
  // Tells draw_glyph that an empty glyph is to advance the pen like a blank.
  bool first_of_font = false;
};

Glyph loaded_glyph(const stroke_font_data &font, int index) {
  Glyph g;
  g.points = font.fontPoints;
  g.run = font.fontIndices + font.indexStartPerSymbol[index];
  // Reads the start of the next glyph, so the start list needs its extra closing entry. The 1
  // taken off is the leading 0: starts 10 and 14 give a run of four entries, that is three
  // polylines.
  g.polylines = font.indexStartPerSymbol[index + 1] - font.indexStartPerSymbol[index] - 1;
  g.first_value = font.pointStartPerSymbol[index];
  g.first_of_font = index == 0;
  return g;
}

Glyph compiled_glyph(int index) {
  Glyph g;
  g.points = pmi_font_points;
  g.run = pmi_font_indices + pmi_font_index_start[index];
  g.polylines = pmi_font_index_start[index + 1] - pmi_font_index_start[index] - 1;
  g.first_value = pmi_font_point_start[index];
  g.first_of_font = index == 0;
  return g;
}

// The glyph index of a code in a loaded font, or -1.
int find_glyph(const stroke_font_data &font, int code) {
  const int glyphs = font.nindexStartPerSymbol - 1;
  // A font without a code list is addressed by position: with symbol_offset 32, code 65 is glyph
  // 33. A negative offset finds nothing.
  if (font.nSymbols < 1) {
    const int index = font.symbol_offset >= 0 ? code - font.symbol_offset : -1;
    return index >= 0 && index < glyphs ? index : -1;
  }
  const int *begin = font.symbolCodes, *end = begin + font.nSymbols;
  // The binary search relies on ascending codes. It stops at the first code not below the wanted
  // one, so equality still has to be tested.
  const int *at = std::lower_bound(begin, end, code);
  const int index = at != end && *at == code ? static_cast<int>(at - font.symbolCodes) : -1;
  return index < glyphs ? index : -1;
}

const stroke_font_data *loaded_font(int font_id) {
  const pmi_tess_host_calls *h = host();
  // Null stands for "no host table", "call not supplied" and "font not loaded" alike; symbol_glyph
  // answers it with the compiled font, text_font with the default font.
  if (!h || !h->find_font_index || !h->font_at) return nullptr;
  const int index = h->find_font_index(font_id);
  return index >= 0 ? h->font_at(index) : nullptr;
}

// The font of the text front ends: the requested one, else the default.
const stroke_font_data *text_font(int font_id) {
  const stroke_font_data *font = loaded_font(font_id);
  const pmi_tess_host_calls *h = host();
  if (!font && h && h->default_font_id) {
    const int fallback = h->default_font_id();
    if (fallback != -1) font = loaded_font(fallback);
  }
  if (!font)
    tess_log(PMI_TESS_LOG_ERROR, "ERROR: Font id %d not found in stroking data files\n", font_id);
  return font;
}

// The layout properties of a generic record; later entries override earlier.
struct Layout {
  // The flags keep a property given as 0 apart from an absent one, for which createPolylines puts
  // in a size of its own.
  bool has_radius = false, has_height = false, has_width = false;
  float radius = 0, height = 0, width = 0;
  bool rotate = false;
  float angle = 0;
};

Layout read_layout(const PMIAttrGeneric *generic) {
  Layout l;
  std::string orientation, reference;
  for (int i = 0; generic && generic->properties && i < generic->nproperties; ++i) {
    const PMIAttrProperty &p = generic->properties[i];
    // A property without a value is passed over, so it does not reset an earlier entry of the same
    // name.
    if (!p.name || !p.value) continue;
    const float value = static_cast<float>(std::atof(p.value));
    if (!std::strcmp(p.name, "FRAME_RADIUS"))
      l.has_radius = true, l.radius = value;
    else if (!std::strcmp(p.name, "FRAME_HEIGHT"))
      l.has_height = true, l.height = value;
    else if (!std::strcmp(p.name, "FRAME_WIDTH"))
      l.has_width = true, l.width = value;
    else if (!std::strcmp(p.name, "ORIENTATION"))
      orientation = p.value;
    else if (!std::strcmp(p.name, "ORIENTATION_REF"))
      reference = p.value;
    else if (!std::strcmp(p.name, "TEXT_ANGLE"))
      l.angle = value;
  }
  // Decided after the loop because the two orientation entries may come in either order. A missing
  // reference counts as neither VIEW nor SCREEN, so the text is turned. The angle goes to cos and
  // sin as it stands, hence in radians.
  l.rotate = (orientation == "VERTICAL" || orientation == "ANGLE") && reference != "VIEW" &&
             reference != "SCREEN";
  return l;
}

int last_end(const Generic_Short_Buffer &ends) { return ends.last ? ends.last->value : 0; }

// Room for count more points in the ends list, else an error line.
bool has_room(const Generic_Short_Buffer &ends, int count) {
  // Callers ask before they append anything, so a refused shape leaves both lists untouched and in
  // step. With 32760 points present, 7 more fit and 8 do not.
  if (last_end(ends) + count <= kMaxEnd) return true;
  tess_log(PMI_TESS_LOG_ERROR,
           "ERROR: Note passes %d stroked points - the rest of its text is not stroked\n", kMaxEnd);
  return false;
}

// Draws a glyph at pen x, line yoff, shrunk by scale about the cell: the ends,
// then the points (turned when the properties ask for it), then the advance.
int draw_glyph(const Glyph &g, const PMIAttrGeneric *generic, float &x, float height, float width,
               Generic_Short_Buffer &ends, Generic_Float_Buffer &points, float yoff, float scale) {
  const int count = g.polylines > 0 ? g.run[g.polylines] : 0;
  if (!has_room(ends, count)) return kOverflow;
  // Taken before the loop, since each addValue moves the last entry. With last 10 and a run of 0,
  // 5, 8 the list gains 15 and 18.
  const int last = last_end(ends);
  for (int j = 1; j <= g.polylines; ++j) ends.addValue(static_cast<int16_t>(last + g.run[j]));
  const Layout layout = read_layout(generic);
  const double c = std::cos(layout.angle), s = std::sin(layout.angle);
  float m = 0;
  for (int p = 0; p < count; ++p) {
    const double gx = g.points[g.first_value + 2 * p], gy = g.points[g.first_value + 2 * p + 1];
    // x and yoff are in character widths and heights, and become plane units only by the final
    // factor. At scale 0.7 a cell coordinate of 0.5 becomes 0.35 - 0.15 = 0.2 from the pen; at
    // scale 1 the shift vanishes.
    double X = (scale * gx - (1 - scale) * 0.5 + x) * width;
    double Y = (scale * gy - (1 - scale) * 0.5 + yoff) * height;
    // The turn comes after the pen offset, so whole lines swing about the plane origin instead of
    // each character about itself. A positive angle turns clockwise: a quarter turn takes (1, 0)
    // to (0, -1).
    if (layout.rotate) {
      const double rx = X * c + Y * s, ry = -X * s + Y * c;
      X = rx, Y = ry;
    }
    points.addValue(static_cast<float>(X));
    points.addValue(static_cast<float>(Y));
    // Measures the unscaled, unturned glyph, so neither scale nor angle changes the advance.
    // Starting from 0 keeps a glyph that lies left of its origin from pulling the pen back.
    m = std::max(m, static_cast<float>(gx));
  }
  // An empty first glyph takes the step of blank_advance: with height 2 and width 1 the pen moves
  // 0.5 + 0.2 = 0.7. Other empty glyphs move it by the 0.2 gap alone.
  if (count == 0 && g.first_of_font) m = width / height;
  x = x + m + 0.2f;
  return 1;
}

int blank_advance(float &x, float height, float width) {
  x = x + width / height + 0.2f;
  return 0;
}

// The fallback square in place of a code the font lacks.
int draw_fallback(const stroke_font_data &font, int code, const PMIAttrGeneric *generic, float &x,
                  float height, float width, Generic_Short_Buffer &ends,
                  Generic_Float_Buffer &points, float yoff, float scale) {
  tess_log(PMI_TESS_LOG_ERROR, "Error - unable to find unicode '%d' in font file\n", code);
  const int index = find_glyph(font, kFallbackGlyph);
  // Without a square in the font the pen stays where it is, and the character leaves neither
  // points nor a gap.
  if (index < 0) {
    tess_log(PMI_TESS_LOG_ERROR,
             "Error - unable to find default 'unfilled square' symbol '%d' in font file\n",
             kFallbackGlyph);
    return -1;
  }
  tess_log(PMI_TESS_LOG_ERROR, "      - using default 'unfilled square' symbol '%d' instead\n",
           kFallbackGlyph);
  return draw_glyph(loaded_glyph(font, index), generic, x, height, width, ends, points, yoff,
                    scale);
}

int gco_char_glyph(const PMIAttrGeneric *generic, int code, int font_id, float &x, float height,
                   float width, Generic_Short_Buffer &ends, Generic_Float_Buffer &points,
                   float yoff, float scale) {
  const stroke_font_data *font = text_font(font_id);
  if (!font) return -1;
  // The space has no code point of its own in the translator code table: the
  // font's own space, or a blank advance.
  uint16_t point = 32;
  const pmi_tess_host_calls *h = host();
  if (code != 32) {
    // The table pointer needs no test here: text_font can return a font only through the host, so
    // a font in hand means the table is bound.
    if (!h->gco_char_to_unicode || h->gco_char_to_unicode(code, &point) != 0) {
      tess_log(PMI_TESS_LOG_INFO, "INFO : No unicode value for gcochar %d in lookup table\n", code);
      point = kFallbackGlyph;
    } else {
      tess_log(PMI_TESS_LOG_DEBUG, "INFO : unicode value for gcochar %d is %d (%x)\n", code, point,
               point);
    }
  }
  const int index = find_glyph(*font, point);
  if (index >= 0)
    return draw_glyph(loaded_glyph(*font, index), generic, x, height, width, ends, points, yoff,
                      scale);
  // Tested before the fallback, so that a font without a space glyph yields a gap and not a
  // square.
  if (code == 32) return blank_advance(x, height, width);
  return draw_fallback(*font, point, generic, x, height, width, ends, points, yoff, scale);
}

// Bytes of a UTF-8 sequence by its lead byte, with the messages of the rule.
int utf8_length(unsigned char b) {
  // The caller passes lead bytes from 0x80 up, so the final error branch is reached by 0xF8 to
  // 0xFF, which are then taken as three bytes long.
  if (b >= 0xE0 && b <= 0xEF) return 3;
  tess_log(PMI_TESS_LOG_DEBUG, "INFO : First byte = %d %d (Outside 3-byte range)\n",
           static_cast<signed char>(b), static_cast<signed char>(b) + 256);
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  if (b >= 0x80 && b <= 0xBF) {
    tess_log(PMI_TESS_LOG_DEBUG, "INFO : assuming ascii (1-byte) special char\n");
    return 1;
  }
  tess_log(PMI_TESS_LOG_ERROR, "Error - Invalid 1st byte in UTF8 sequence\n");
  return 3;
}

int utf8_glyph(const PMIAttrGeneric *generic, const char *text, int font_id, float &x, float height,
               float width, Generic_Short_Buffer &ends, Generic_Float_Buffer &points, float yoff,
               float scale) {
  const stroke_font_data *font = text_font(font_id);
  if (!font || !text || !text[0]) return -1;
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative and
  // be treated as plain codes.
  const auto lead = static_cast<unsigned char>(text[0]);
  int code = lead;
  if (lead >= 0x80) {
    const int n = utf8_length(lead);
    // Stops at the terminator, so a cut sequence is noticed without reading past the text: a lead
    // byte 0xE2 with one byte after it gives n 3 and have 2.
    const int have = static_cast<int>(strnlen(text, static_cast<size_t>(n)));
    const std::string sequence(text, static_cast<size_t>(have));
    uint16_t point = 0;
    // A sequence cut short by the end of the text, or a character beyond
    // U+FFFF (whose low 16 bits would name another glyph), is the fallback.
    const pmi_tess_host_calls *h = host();
    // The length test stands first so that the host call, which is told to read n bytes, runs only
    // when n bytes are there.
    if (have < n || n == 4 || !h->utf8_to_unicode || h->utf8_to_unicode(text, n, &point) != 0) {
      tess_log(PMI_TESS_LOG_INFO, "INFO : No unicode value for utf8 %d-char (%s) in lookup table\n",
               n, sequence.c_str());
      point = kFallbackGlyph;
    } else {
      tess_log(PMI_TESS_LOG_DEBUG, "INFO : unicode value for utf8 %d-char (%s) is %d (%x)\n", n,
               sequence.c_str(), point, point);
    }
    code = point;
  }
  const int index = find_glyph(*font, code);
  if (index >= 0)
    return draw_glyph(loaded_glyph(*font, index), generic, x, height, width, ends, points, yoff,
                      scale);
  if (code == ' ') return blank_advance(x, height, width);
  return draw_fallback(*font, code, generic, x, height, width, ends, points, yoff, scale);
}

int symbol_glyph(const PMIAttrGeneric *generic, int code, int font_id, float &x, float height,
                 float width, Generic_Short_Buffer &ends, Generic_Float_Buffer &points, float yoff,
                 float scale) {
  // A loaded font takes precedence over the compiled one. Unlike the text front ends, this path
  // tries no default font and draws no square, so a missing code gives -1.
  if (const stroke_font_data *font = loaded_font(font_id)) {
    const int index = find_glyph(*font, code);
    if (index < 0) {
      tess_log(PMI_TESS_LOG_ERROR, "Error - unable to find symbol '%d' in font file\n", code);
      return -1;
    }
    return draw_glyph(loaded_glyph(*font, index), generic, x, height, width, ends, points, yoff,
                      scale);
  }
  // The compiled font draws the codes 32 to 127 only.
  if (code < 32 || code >= 32 + PMI_FONT_ROW_GLYPHS) {
    tess_log(PMI_TESS_LOG_ERROR, "Error - unable to find symbol '%d' in font file\n", code);
    return -1;
  }
  // Ids outside 1 to 9 draw from row 1. Font 2 with code 65 gives glyph 1 * 96 + 65 - 32 = 129.
  const int row = font_id >= 1 && font_id <= PMI_FONT_ROWS ? font_id : 1;
  return draw_glyph(compiled_glyph((row - 1) * PMI_FONT_ROW_GLYPHS + code - 32), generic, x, height,
                    width, ends, points, yoff, scale);
}

// kOverflow stays inside this file: createPolylines calls the glyph functions directly to tell a
// full list from a missing glyph, while callers of the protected methods get -1 for both.
int external(int result) { return result == kOverflow ? -1 : result; }

// A fixed polygon of the note syntax, in pen units scaled by sx and sy.
int add_polygon(const float (*shape)[2], int count, float x, float y, float sx, float sy,
                Generic_Short_Buffer &ends, Generic_Float_Buffer &points) {
  if (!has_room(ends, count)) return kOverflow;
  // Adds one end, so the shape is a single polyline; has_room has already made sure that the sum
  // fits the 16-bit cast.
  ends.addValue(static_cast<int16_t>(last_end(ends) + count));
  for (int i = 0; i < count; ++i) {
    points.addValue((x + shape[i][0]) * sx);
    points.addValue((y + shape[i][1]) * sy);
  }
  return 1;
}

// The first point is repeated at the end to close the outline, here and in kHexagon. The counts 13
// and 7 are written out again at the add_polygon calls and must follow any change of shape.
const float kCircle[13][2] = {
    {0.568182f, 0.977273f},  {0.295454f, 0.977273f},  {0.022727f, 0.840909f},
    {-0.113636f, 0.568182f}, {-0.113636f, 0.295454f}, {0.022727f, 0.022727f},
    {0.295454f, -0.113636f}, {0.568182f, -0.113636f}, {0.840909f, 0.022727f},
    {0.977273f, 0.295454f},  {0.977273f, 0.568182f},  {0.840909f, 0.840909f},
    {0.568182f, 0.977273f}};
const float kHexagon[7][2] = {{0, 0.4f},    {0.5f, -0.2f}, {1.8f, -0.2f}, {2.3f, 0.4f},
                              {1.8f, 1.0f}, {0.5f, 1.0f},  {0, 0.4f}};

} // namespace

// ---- PMITessFrame_GCO ---------------------------------------------------------------------

PMITessFrame_GCO::PMITessFrame_GCO() : attrGeneric(nullptr), fontId(1) {}
// Keeps the pointer without copying the record, which must therefore outlive the frame; copies of
// the frame share it, and the destructor does not free it.
PMITessFrame_GCO::PMITessFrame_GCO(const PMIAttrGeneric *generic)
    : attrGeneric(generic), fontId(1) {}
PMITessFrame_GCO::PMITessFrame_GCO(const PMITessFrame_GCO &other) = default;
PMITessFrame_GCO &PMITessFrame_GCO::operator=(const PMITessFrame_GCO &other) = default;
PMITessFrame_GCO::~PMITessFrame_GCO() = default;

int PMITessFrame_GCO::_getPolylineForGcoChar(int code, int font_id, float &x, float height,
                                             float width, Generic_Short_Buffer &ends,
                                             Generic_Float_Buffer &points, float yoff,
                                             float scale) {
  return external(
      gco_char_glyph(attrGeneric, code, font_id, x, height, width, ends, points, yoff, scale));
}

int PMITessFrame_GCO::_getPolylineForUTF8(char *text, int font_id, float &x, float height,
                                          float width, Generic_Short_Buffer &ends,
                                          Generic_Float_Buffer &points, float yoff, float scale) {
  return external(
      utf8_glyph(attrGeneric, text, font_id, x, height, width, ends, points, yoff, scale));
}

int PMITessFrame_GCO::_getPolylineForSymbol2(int code, int font_id, float &x, float height,
                                             float width, Generic_Short_Buffer &ends,
                                             Generic_Float_Buffer &points, float yoff,
                                             float scale) {
  return external(
      symbol_glyph(attrGeneric, code, font_id, x, height, width, ends, points, yoff, scale));
}

// ---- PMITessNoteFrame_GCO -----------------------------------------------------------------

PMITessNoteFrame_GCO::PMITessNoteFrame_GCO(const PMIAttrNote &note) : attrNote(&note) {}
// Stores the address of the note, so the note must outlive the frame and its copies. A temporary
// passed here would be gone by the time createPolylines reads it.
PMITessNoteFrame_GCO::PMITessNoteFrame_GCO(const PMIAttrNote &note, const PMIAttrGeneric *generic)
    : PMITessFrame_GCO(generic), attrNote(&note) {}
PMITessNoteFrame_GCO::PMITessNoteFrame_GCO(const PMITessNoteFrame_GCO &other) = default;
PMITessNoteFrame_GCO &PMITessNoteFrame_GCO::operator=(const PMITessNoteFrame_GCO &other) = default;
PMITessNoteFrame_GCO::~PMITessNoteFrame_GCO() = default;

// Works in two passes: the first measures the text and settles the start position and line gap,
// the second walks the bytes and draws. The result is 1 even when there is no text, a glyph is
// missing or the lists fill up.
int PMITessNoteFrame_GCO::createPolylines(Generic_Short_Buffer &ends,
                                          Generic_Float_Buffer &points) {
  const PMIAttrNote *note = attrNote;
  if (!note || !note->note_text) return 1;
  // The layout below divides by this height, so it must not be 0.
  const float h = note->height;
  const float cw = h * note->width_factor;
  float ls = note->line_spacing > 0 ? note->line_spacing : 0.5f;
  const Layout layout = read_layout(attrGeneric);
  const float R = layout.has_radius ? layout.radius : h;
  float FH = layout.has_height ? layout.height : h;
  const float FW = layout.has_width ? layout.width : cw;
  // The leading 0 is written to an empty list only, so a note can be appended after polylines that
  // are already there.
  if (ends.getCount() == 0) ends.addValue(0);

  const std::string text = note->note_text;
  // k counts lines and c the bytes of the longest one: "AB", a newline and "CDE" give k 2 and c 3.
  // Bytes of control sequences count towards c as well.
  int k = 1, c = 0, run = 0;
  for (char ch : text) {
    if (ch == '\n') {
      ++k, run = 0;
    } else {
      c = std::max(c, ++run);
    }
  }

  float x0 = 0, y0 = 0;
  if (note->justification >= 0) {
    if (note->circle_frame)
      x0 = static_cast<float>(-(c / 2));
    else if (note->justification == 1)
      x0 = FW / h - static_cast<float>(c);
    else if (note->justification == 3)
      x0 = 0.2f;
    else
      x0 = FW / h * 0.5f - static_cast<float>(c / 2);
  } else {
    x0 = 0.2f;
    // Replaces any FRAME_HEIGHT for automatic placement. The start line then becomes -1 / ls, that
    // is -2 for the standard gap of 0.5.
    FH = ls * h;
    y0 = -h / FH;
  }
  if (k > 1) {
    const float ch = static_cast<float>(c) * h;
    float U = FH;
    // The height available inside the circle is the chord at half the text width: R 5 and ch 6
    // give 2 * sqrt(25 - 9) = 8. Text as wide as the circle or wider would make the root's
    // argument zero or negative, so the diameter is used.
    if (note->circle_frame) U = 2 * R > ch ? 2 * std::sqrt(R * R - (ch / 2) * (ch / 2)) : 2 * R;
    // Keeps one gap free at the top and one at the bottom. In the circle example with h 1 and ls
    // 0.5, U is 7; three lines leave a gap of (7 - 3) / 2 = 2 and start at 3.5 - 1 = 2.5, followed
    // by -0.5 and -3.5, which centres the block on the origin.
    U = U - 2 * ls * h;
    float gap = (U - static_cast<float>(k) * h) / static_cast<float>(k - 1);
    // When the margins leave no gap, the frame height is shared out again without them.
    if (gap <= 0) gap = (FH - static_cast<float>(k) * h) / static_cast<float>(k - 1);
    ls = gap / h;
    y0 = note->circle_frame ? U / (2 * h) - 1 : -h / FH;
  }

  // With entries in the host's font map, every byte goes through gco_char_glyph, and neither
  // newlines nor control sequences are interpreted.
  const bool mapped = host() && host()->map_entry_count && host()->map_entry_count() > 0;
  // t raises and u shrinks the next character drawn. "<c>" sets them and drawing a character
  // resets them, so they carry over a newline or a font switch in between.
  float x = x0, y = y0, t = 0, u = 1;
  int switched = 0; // the font of the next step only
  const size_t n = text.size();
  for (size_t at = 0; at < n;) {
    // The switch is used up by the next step of any kind, including a newline or another control
    // sequence.
    const int font = switched ? switched : fontId;
    switched = 0;
    const auto byte = static_cast<unsigned char>(text[at]);
    int result = 0;
    // Only fontId can be this low, since a switch yields 1 to 9. The call draws one UTF-8
    // character and the break ends the note, so its result is not needed.
    if (font <= -2) {
      std::string rest = text.substr(at);
      utf8_glyph(attrGeneric, rest.data(), font, x, h, cw, ends, points, y + t, u);
      break;
    }
    if (mapped) {
      result = gco_char_glyph(attrGeneric, static_cast<signed char>(byte), font, x, h, cw, ends,
                              points, y + t, u);
      t = 0, u = 1, at += 1;
    } else if (byte == '\n') {
      // y counts in heights, so a line step is one character height plus the gap ls.
      x = x0, y = y - 1 - ls, at += 1;
    } else if (n - at >= 4 && text.compare(at, 2, "<F") == 0 && text[at + 2] >= 1 &&
               text[at + 2] <= 9 && text[at + 3] == '>') {
      // The font number is the raw byte 1 to 9, not a digit: the character '3' is 51, fails the
      // test, and the sequence is drawn as ordinary text.
      switched = text[at + 2], at += 4;
    } else if (text.compare(at, 3, "<c>") == 0) {
      result = add_polygon(kCircle, 13, x, y, cw, h, ends, points);
      // The small step places the next character inside the circle: its cell spans 0.05 to 0.75
      // across and 0.1 to 0.8 up from the circle's pen position, within an outline from about
      // -0.11 to 0.98.
      x += 0.2f, t = 0.25f, u = 0.7f, at += 3;
    } else if (font == 9 && text.compare(at, 4, "<s>S") == 0) {
      x += 0.5f;
      result = add_polygon(kHexagon, 7, x, y, h, h, ends, points);
      x += 1.5f;
      // Both letters come from this list; the "S" in the text is part of the control sequence.
      // After an overflow the second letter is skipped, so that its result cannot hide the first.
      for (char letter : {'S', 'T'})
        if (result != kOverflow)
          result = symbol_glyph(attrGeneric, letter, 9, x, h, cw, ends, points, y + 0.25f, 0.7f);
      at += 4;
    } else {
      // A byte without a glyph returns -1 and is passed over with the pen unmoved, while the raise
      // and shrink are still reset.
      result = symbol_glyph(attrGeneric, byte, font, x, h, cw, ends, points, y + t, u);
      t = 0, u = 1, at += 1;
    }
    // Stops at the first shape that does not fit; going on could draw smaller later characters out
    // of context and log the error again.
    if (result == kOverflow) break;
  }
  return 1;
}
