// Least form of the translator character codes: the two conversions the
// stroke fonts and the note stroker need, whole. The file that builds the
// character code services replaces this one.
#include <cstring>

#include "rk_stroke.h"

namespace {

// A byte read through a signed char arrives negative: -126 stands for code 130.
int adjusted(int code) { return code < 0 ? code + 256 : code; }

struct CodePoint {
  int code;
  uint16_t point;
};

// A code above 126 without a row here, such as 134, keeps the white square set by
// gco_char_to_unicode.
const CodePoint kCodePoints[] = {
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

// A compiled-font sequence: "<F" n ">" c, or the text itself when font is 0.
struct Sequence {
  int code;
  int font;
  const char *text;
};

// Font 0 marks a text written without a font switch, as for code 187.
const Sequence kSequences[] = {
    {130, 1, "`"},   {131, 1, "|"}, {132, 1, "\\"}, {133, 9, "w"}, {134, 8, "c"}, {135, 9, "q"},
    {136, 8, "|"},   {137, 9, "v"}, {138, 8, "d"},  {139, 9, "x"}, {143, 9, "y"}, {144, 9, "z"},
    {149, 8, "e"},   {150, 9, "o"}, {151, 9, "u"},  {152, 9, "c"}, {153, 9, "e"}, {154, 9, "g"},
    {155, 9, "k"},   {156, 9, "d"}, {157, 9, "a"},  {158, 9, "b"}, {159, 9, "f"}, {160, 9, "j"},
    {161, 9, "r"},   {162, 9, "i"}, {163, 9, "h"},  {164, 9, "t"}, {165, 6, "D"}, {173, 9, "<s>S"},
    {187, 0, "(c)"},
};

// "<c>" then font 9 and the letter.
struct Circled {
  int code;
  char letter;
};
const Circled kCircled[] = {{167, 'M'}, {168, 'S'}, {169, 'L'}, {170, 'P'},
                            {174, 'T'}, {175, 'F'}, {176, 'E'}, {188, 'U'}};

// The font number goes in as a raw byte, not as a digit. No terminator is written; the returned
// end lets calls be chained, and the caller closes the string.
char *put_font(char *out, int font, const char *text) {
  const char head[4] = {'<', 'F', static_cast<char>(font), '>'};
  std::memcpy(out, head, 4);
  const size_t n = std::strlen(text);
  std::memcpy(out + 4, text, n);
  return out + 4 + n;
}

} // namespace

// Succeeds for every code, so the fallback glyph is the one sign of an unmapped character. A space
// (32) gets it too, since the ASCII range starts at 33.
int gco_char_to_unicode(int code, uint16_t &point) {
  code = adjusted(code);
  point = 0x25A1;
  if (code >= 33 && code <= 126) {
    point = static_cast<uint16_t>(code);
    return 0;
  }
  for (const CodePoint &row : kCodePoints) {
    if (row.code == code) {
      point = row.point;
      break;
    }
  }
  return 0;
}

// The buffer must hold at least 11 bytes: the longest sequence, for code 145, is two font switches
// of four bytes with a letter each, plus the terminator.
int gco_char_to_symbol_code(int code, char *buffer) {
  code = adjusted(code);
  char *end = buffer;
  if (code == 10 || (code >= 32 && code <= 127)) {
    *end++ = code == 124 ? '!' : static_cast<char>(code);
  } else if (code == 145) {
    end = put_font(put_font(end, 8, "s"), 8, "r");
  } else {
    for (const Sequence &row : kSequences)
      if (row.code == code)
        end = row.font ? put_font(end, row.font, row.text) : stpcpy(end, row.text);
    for (const Circled &row : kCircled) {
      if (row.code == code) {
        const char letter[2] = {row.letter, 0};
        end = put_font(stpcpy(end, "<c>"), 9, letter);
      }
    }
  }
  // An end that has not moved means that no branch or table row matched the code.
  if (end != buffer) {
    *end = '\0';
    return 0;
  }
  std::strcpy(buffer, "?");
  // Codes 128 to 188 without a row, such as 166, count as drawn by the question mark and return 0;
  // others, such as 5 or 200, return -1.
  const bool drawn_as_query = code >= 128 && code <= 188;
  return drawn_as_query ? 0 : -1;
}
