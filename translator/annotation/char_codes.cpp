// Translator character codes: one code per character of a sub-text that is not
// UTF-8, a byte of the translator's own code page. The printable ASCII range
// is itself; the upper half holds the dimensioning and tolerancing symbols.
// Two conversions: to the Unicode code point under which a stroke font file
// keeps the glyph, and to the control sequence of the note stroker, which
// draws the symbol with its compiled fonts.
#include <cstring>

#include "rk_annotation.h"

namespace {

// U+25A1 (white square): the glyph of every code without a row.
constexpr unsigned short kFallbackGlyph = 0x25A1;

struct unicode_row {
  int code;
  unsigned short point;
};

constexpr unicode_row kUnicode[] = {
    {130, 0x00B0}, {131, 0x2300}, {132, 0x00B1}, {133, 0xF0C2}, {135, 0xF0A1}, {136, 0xF0B5},
    {137, 0xF0C1}, {139, 0xF0A5}, {140, 0xF0A2}, {142, 0x007E}, {143, 0xF0C4}, {144, 0xF0C3},
    {145, 0xF056}, {147, 0x0028}, {148, 0x0029}, {150, 0xF0D7}, {151, 0x23E4}, {152, 0x23E5},
    {153, 0x25CB}, {154, 0x232D}, {155, 0x2312}, {156, 0x2313}, {157, 0x2220}, {158, 0x23CA},
    {159, 0x2AFD}, {160, 0x2316}, {161, 0x25CE}, {162, 0x232F}, {163, 0x2197}, {164, 0x2330},
    {166, 0x0058}, {167, 0x24C2}, {168, 0x24C8}, {169, 0x24C1}, {170, 0x24C5}, {171, 0x2295},
    {172, 0x2296}, {173, 0xF055}, {174, 0x24C9}, {175, 0x24BB}, {176, 0x24BA}, {188, 0x24CA},
    {189, 0xF7A9}, {191, 0x24B8}, {192, 0x24BC}, {193, 0x24C3}, {194, 0x24CD}, {195, 0x24B6},
    {196, 0x0394},
};

// A symbol of the note stroker: an optional circle mark, then the character
// in a compiled font (0: no font switch).
struct symbol_row {
  int code;
  bool circled;
  int font;
  const char *text;
};

constexpr symbol_row kSymbols[] = {
    {130, false, 1, "`"}, {131, false, 1, "|"},    {132, false, 1, "\\"}, {133, false, 9, "w"},
    {134, false, 8, "c"}, {135, false, 9, "q"},    {136, false, 8, "|"},  {137, false, 9, "v"},
    {138, false, 8, "d"}, {139, false, 9, "x"},    {143, false, 9, "y"},  {144, false, 9, "z"},
    {149, false, 8, "e"}, {150, false, 9, "o"},    {151, false, 9, "u"},  {152, false, 9, "c"},
    {153, false, 9, "e"}, {154, false, 9, "g"},    {155, false, 9, "k"},  {156, false, 9, "d"},
    {157, false, 9, "a"}, {158, false, 9, "b"},    {159, false, 9, "f"},  {160, false, 9, "j"},
    {161, false, 9, "r"}, {162, false, 9, "i"},    {163, false, 9, "h"},  {164, false, 9, "t"},
    {165, false, 6, "D"}, {167, true, 9, "M"},     {168, true, 9, "S"},   {169, true, 9, "L"},
    {170, true, 9, "P"},  {173, false, 9, "<s>S"}, {174, true, 9, "T"},   {175, true, 9, "F"},
    {176, true, 9, "E"},  {187, false, 0, "(c)"},  {188, true, 9, "U"},
};

// The font switch: "<", "F", the font number as a byte, ">".
char *put_font_switch(char *at, int font) {
  *at++ = '<';
  *at++ = 'F';
  *at++ = static_cast<char>(font);
  *at++ = '>';
  return at;
}

void put_symbol(char *buffer, const symbol_row &row) {
  char *at = buffer;
  if (row.circled) {
    std::memcpy(at, "<c>", 3);
    at += 3;
  }
  if (row.font) at = put_font_switch(at, row.font);
  const size_t n = std::strlen(row.text);
  std::memcpy(at, row.text, n);
  at[n] = 0;
}

int unknown_symbol(char *buffer, int result) {
  std::strcpy(buffer, "?");
  return result;
}

} // namespace

int gco_char_code_adjust(int code) { return code < 0 ? code + 256 : code; }

int gco_char_to_unicode(int code, unsigned short *point) {
  const int c = gco_char_code_adjust(code);
  unsigned short result = kFallbackGlyph;
  if (c >= 33 && c <= 126) result = static_cast<unsigned short>(c);
  for (const unicode_row &row : kUnicode)
    if (row.code == c) result = row.point;
  if (point) *point = result;
  return 0;
}

int gco_char_to_symbol_code(int code, char *buffer) {
  const int c = gco_char_code_adjust(code);
  if (c == 10) {
    std::strcpy(buffer, "\n");
    return 0;
  }
  if (c < 32 || c >= 189) return unknown_symbol(buffer, -1);
  if (c == 124) {
    std::strcpy(buffer, "!");
    return 0;
  }
  if (c <= 127) {
    buffer[0] = static_cast<char>(c);
    buffer[1] = 0;
    return 0;
  }
  if (c == 145) { // two glyphs drawn over one another
    char *at = put_font_switch(buffer, 8);
    *at++ = 's';
    at = put_font_switch(at, 8);
    *at++ = 'r';
    *at = 0;
    return 0;
  }
  for (const symbol_row &row : kSymbols) {
    if (row.code != c) continue;
    put_symbol(buffer, row);
    return 0;
  }
  return unknown_symbol(buffer, 0); // drawn as a question mark
}
