// Feature control frame text: the frames of a geometric tolerance as one
// viewer text, each frame a box opened with its characteristic symbol, the
// tolerance cell with its modifier, up to three datum cells, and closed; the
// above text before the frames and the below text after them.
//
// Every part is a string that grows: a frame text of any length is written
// whole, however long its number, modifier digits or datum letters.
#include <string>
#include <vector>

#include "rk_annotation.h"

namespace {

constexpr int kDiameter = 131, kSpherical = 83, kRadius = 82, kProjected = 170;

std::vector<int> codes_of(const gco_dim2_stxt *stxt) {
  const gco_dim2_string *s = stxt ? stxt->string : nullptr;
  if (!s || !s->gco_chars || s->nchars <= 0) return {};
  return std::vector<int>(s->gco_chars, s->gco_chars + s->nchars);
}

bool is_frame(const Gco_char_block2 *b) { return b && (b->text_type == 0 || b->text_type == 1); }

const gco_dim2_stxt *cell(const Gco_char_block2 *b, int i) {
  return b->stxt && i < b->nstxt ? b->stxt[i] : nullptr;
}

// The symbol letter of a modifier code, or 0.
char modifier_letter(int code) {
  switch (code) {
    case 167:
      return 'm';
    case 145:
      return 'V';
    case 168:
      return 's';
    case 169:
      return 'l';
    case kProjected:
      return 'p';
    case 173:
      return 'x';
    case 174:
      return 'v';
    case 175:
      return 'w';
    case 176:
      return 'E';
    default:
      return 0;
  }
}

bool number_character(int code) {
  return (code >= '0' && code <= '9') || code == '.' || code == ',' || code == 'e' || code == '-' ||
         code == '/';
}

} // namespace

int build_fcf_tolerance_text(const int *codes, int count, std::string &destination) {
  bool spherical = false, radius = false, diameter = false;
  std::string number;
  for (int i = 0; codes && i < count; ++i) {
    const int c = codes[i];
    if (c == kSpherical) spherical = true;
    if (c == kRadius) radius = true;
    if (c == kDiameter) diameter = true;
    if (number_character(c)) number += c == ',' ? '.' : static_cast<char>(c);
  }
  int n = 0;
  gdt_symbol_letter(kDiameter, &n);
  const std::string diameter_sign = std::string("%1S") + static_cast<char>(n);
  destination = "%|";
  if (diameter && !spherical)
    destination += diameter_sign + number;
  else if (radius && !spherical && !diameter)
    destination += "R" + number;
  else if (spherical && diameter)
    destination += "S" + diameter_sign + number;
  else if (spherical && radius)
    destination += "SR" + number;
  else
    destination += number;
  return 0;
}

int build_fcf_modifier_text(const int *codes, int count, std::string &destination) {
  destination.clear();
  std::string digits; // of the projected zone, extended by a second sign
  char letter = 0;
  for (int i = 0; codes && i < count; ++i) {
    const char m = modifier_letter(codes[i]);
    if (!m) continue;
    letter = m;
    if (m != 'p') continue;
    for (int j = i + 1; j < count; ++j)
      if ((codes[j] >= '0' && codes[j] <= '9') || codes[j] == '.')
        digits += static_cast<char>(codes[j]);
  }
  if (!letter) return -1;
  destination = std::string("%1S") + letter + (letter == 'p' ? digits : "");
  return 0;
}

int build_fcf_datum_text(const int *codes, int count, std::string &destination) {
  std::string modifier, letters;
  for (int i = 0; codes && i < count; ++i) {
    const int c = codes[i];
    int letter = 0;
    if (c == 167 || c == 168 || c == 169)
      modifier = std::string("%1S") + modifier_letter(c);
    else if (c >= 33 && c <= 127)
      append_qx_literal(letters, std::string(1, static_cast<char>(c)).c_str());
    else if (gdt_symbol_letter(c, &letter) == 0)
      letters += static_cast<char>(letter);
  }
  destination = "%|" + modifier + letters;
  return 0;
}

int build_feature_control_frame_text(kvfFile *, kvfAssembly *, const gco_dimension2 *body,
                                     const Gco_char_block2 *, std::string &destination) {
  if (!body || !body->text) return -1;
  std::string text, below;
  bool has_below = false;
  for (int i = 0; i < body->ntext; ++i) {
    const Gco_char_block2 *b = body->text[i];
    std::string words;
    if (b && b->text_type == 9 && build_note_text_block(b, 3, words) == 0)
      text = "%12Fproportional" + words + "\n";
    if (b && b->text_type == 10 && build_note_text_block(b, 4, words) == 0)
      below = words, has_below = true;
  }
  int result = 0;
  for (int i = 0; i < body->ntext; ++i) {
    const Gco_char_block2 *b = body->text[i];
    if (!is_frame(b)) continue;
    const int cells = b->nstxt < 5 ? b->nstxt : 5;
    // A frame without its symbol still opens its box, so that the viewer
    // reads the box it closes.
    const std::vector<int> symbol = codes_of(cell(b, 0));
    if (symbol.empty()) text += std::string(i > 0 ? "\n" : "") + "%12Fproportional%[";
    for (int s = 0; s < cells; ++s) {
      const std::vector<int> codes = codes_of(cell(b, s));
      const int *c = codes.data();
      const int n = static_cast<int>(codes.size());
      std::string part;
      if (s == 0 && n > 0) {
        int letter = 0;
        if (gdt_symbol_letter(codes[0], &letter) != 0) return -1;
        text +=
            std::string(i > 0 ? "\n" : "") + "%12Fproportional%[%1S" + static_cast<char>(letter);
      } else if (s == 1) {
        result = build_fcf_tolerance_text(c, n, part);
        text += part;
        result = build_fcf_modifier_text(c, n, part);
        if (result == 0) text += part;
      } else if (s >= 2) {
        result = build_fcf_datum_text(c, n, part);
        text += part;
      }
    }
    text += "%]";
  }
  destination = text;
  if (has_below) destination += "\n%12Fproportional" + below;
  return result;
}
